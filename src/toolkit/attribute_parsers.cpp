#include "toolkit/attribute_parsers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/internal.h"

namespace DuiLib {

bool ParseColor(LPCTSTR text, DWORD* color) {
    if (text == nullptr) {
        return false;
    }
    while (*text == ' ')
        ++text;
    if (*text == '#') {
        ++text;
    } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    } else {
        return false;
    }
    const size_t len = std::strlen(text);
    if (len != 6 && len != 8) {
        return false;
    }
    DWORD value = 0;
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        value = (value << 4) | static_cast<DWORD>(digit);
    }
    if (len == 6) {
        value |= 0xFF000000u;
    }
    *color = value;
    return true;
}

RECT ParseRect(LPCTSTR text) {
    RECT rc{};
    if (text == nullptr) {
        return rc;
    }
    LONG* fields[4] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
    const char* p = text;
    for (int i = 0; i < 4 && *p; ++i) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) {
            break;
        }
        *fields[i] = static_cast<LONG>(std::clamp(v, -100000L, 100000L));
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    return rc;
}

SIZE ParseSize(LPCTSTR text) {
    const RECT rc = ParseRect(text);
    return SIZE{rc.left, rc.top};
}

bool ParseBool(LPCTSTR text) {
    if (text == nullptr) {
        return false;
    }
    return detail::EqualsNoCase(text, "true") || std::strcmp(text, "1") == 0;
}

}  // namespace DuiLib

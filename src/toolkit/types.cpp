/*
 * Implements the CDuiString helpers and the shared detail utilities for text and threads.
 * Case-insensitive work goes through LowerAscii, which folds only A to Z, so the bytes of
 * non-ASCII UTF-8 text stay as they are when compared. RunOnUi runs a callback at once on the
 * application's thread. From any other thread it blocks until that thread's event loop has run the
 * callback.
 */
#include "toolkit/types.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "toolkit/internal.h"

Q_LOGGING_CATEGORY(lcToolkit, "zunvo.toolkit")

namespace DuiLib {
namespace {

// Formats in two passes. vsnprintf on a null buffer returns the length needed: "%d" with 42 gives
// n = 2, a 3-byte buffer takes the text and its terminator, and the resize drops the terminator.
// The copy is needed because the first pass consumes its va_list. An n of zero or below gives an
// empty string.
std::string VFormat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

int CDuiString::CompareNoCase(const char* s) const {
    const std::string a = detail::LowerAscii(*this);
    const std::string b = detail::LowerAscii(s ? s : "");
    return a.compare(b);
}

void CDuiString::MakeUpper() {
    for (char& c : *this) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

void CDuiString::MakeLower() {
    assign(detail::LowerAscii(*this));
}

// A start outside the string gives empty instead of letting substr throw, and a negative n means
// up to the end.
CDuiString CDuiString::Mid(int pos, int n) const {
    if (pos < 0 || static_cast<size_t>(pos) >= size()) {
        return {};
    }
    return CDuiString(substr(static_cast<size_t>(pos), n < 0 ? npos : static_cast<size_t>(n)));
}

CDuiString CDuiString::Right(int n) const {
    if (n <= 0) {
        return {};
    }
    const size_t count = std::min(size(), static_cast<size_t>(n));
    return CDuiString(substr(size() - count));
}

int CDuiString::Find(const char* s, int from) const {
    if (s == nullptr || from < 0) {
        return -1;
    }
    const size_t at = find(s, static_cast<size_t>(from));
    return at == npos ? -1 : static_cast<int>(at);
}

// Scanning resumes after the inserted text, so replacing "a" with "aa" in "aa" gives "aaaa" and
// returns 2. An empty pattern is refused because it would match forever.
int CDuiString::Replace(const char* from, const char* to) {
    if (from == nullptr || *from == '\0') {
        return 0;
    }
    const std::string f(from);
    const std::string t(to ? to : "");
    int count = 0;
    size_t at = 0;
    while ((at = find(f, at)) != npos) {
        replace(at, f.size(), t);
        at += t.size();
        ++count;
    }
    return count;
}

int CDuiString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    assign(VFormat(format, args));
    va_end(args);
    return GetLength();
}

int CDuiString::SmallFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    assign(VFormat(format, args));
    va_end(args);
    return GetLength();
}

namespace detail {
namespace {

char LowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAsciiChar);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

bool IsInterfaceName(LPCTSTR name, std::initializer_list<std::string_view> names) {
    return name != nullptr && std::find(names.begin(), names.end(), name) != names.end();
}

bool OnUiThread() {
    auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnUi(const std::function<void()>& fn) {
    if (OnUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

}  // namespace detail
}  // namespace DuiLib

#pragma once

// Filling and reading the two records of the engine contract. Header-only so
// the engine module and the client share one definition without linking each
// other.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "download/xl_api.h"

namespace zunvo::download {

// Writes `text` into a fixed UTF-16 field of `units` units, always leaving a
// terminating NUL. Text that does not fit is cut at the last whole character
// (a surrogate pair is never split).
inline void WriteUtf16Field(void* field, std::size_t units, std::u16string_view text) {
    if (units == 0) {
        return;
    }
    std::u16string_view fitted = text.substr(0, std::min(text.size(), units - 1));
    if (fitted.size() < text.size() && !fitted.empty() && fitted.back() >= 0xD800 &&
        fitted.back() <= 0xDBFF) {
        fitted.remove_suffix(1);  // a high surrogate whose partner did not fit
    }
    const std::size_t count = fitted.size();
    std::memcpy(field, fitted.data(), count * sizeof(char16_t));
    const char16_t nul = 0;
    std::memcpy(static_cast<char*>(field) + count * sizeof(char16_t), &nul, sizeof(nul));
}

// Reads a fixed UTF-16 field up to its first NUL, or all `units` units when
// it holds none. Works on fields of packed records (any alignment).
inline std::u16string ReadUtf16Field(const void* field, std::size_t units) {
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), field, units * sizeof(char16_t));
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) {
        text.resize(end);
    }
    return text;
}

// A zeroed TaskParam with its fixed words set, as both uses need it.
inline void PrepareTaskParam(TaskParam& param) {
    std::memset(&param, 0, sizeof(param));
    param.word18096 = 0;
    param.word18356 = 0;
    param.word18360 = kTaskParamWord18360;
    param.word18364 = 0;
    param.word18368 = kTaskParamWord18368;
}

// The record XL_CreateTask takes: address, cookie text, file name, folder.
inline void FillCreateTaskParam(TaskParam& param, std::u16string_view url,
                                std::u16string_view cookies, std::u16string_view fileName,
                                std::u16string_view folder) {
    PrepareTaskParam(param);
    WriteUtf16Field(param.url, std::size(param.url), url);
    WriteUtf16Field(param.cookies, std::size(param.cookies), cookies);
    WriteUtf16Field(param.fileName, std::size(param.fileName), fileName);
    WriteUtf16Field(param.folder, std::size(param.folder), folder);
}

// The record XL_DelTempFile takes: only the file name and the folder.
inline void FillDelTempFileParam(TaskParam& param, std::u16string_view fileName,
                                 std::u16string_view folder) {
    PrepareTaskParam(param);
    WriteUtf16Field(param.fileName, std::size(param.fileName), fileName);
    WriteUtf16Field(param.folder, std::size(param.folder), folder);
}

inline std::u16string TaskParamUrl(const TaskParam& p) {
    return ReadUtf16Field(p.url, std::size(p.url));
}
inline std::u16string TaskParamCookies(const TaskParam& p) {
    return ReadUtf16Field(p.cookies, std::size(p.cookies));
}
inline std::u16string TaskParamFileName(const TaskParam& p) {
    return ReadUtf16Field(p.fileName, std::size(p.fileName));
}
inline std::u16string TaskParamFolder(const TaskParam& p) {
    return ReadUtf16Field(p.folder, std::size(p.folder));
}

// Zero-fills the record and presets the state, as the client does before
// every query.
inline void PrepareTaskInfo(TaskInfo& info) {
    std::memset(&info, 0, sizeof(info));
    info.state = kXlQueryStatePreset;
    info.word4 = 0;
}

inline constexpr std::size_t kTaskInfoFileNameUnits = 260;

inline std::u16string TaskInfoFileName(const TaskInfo& info) {
    return ReadUtf16Field(reinterpret_cast<const char*>(&info) + offsetof(TaskInfo, fileName),
                          kTaskInfoFileNameUnits);
}
inline void SetTaskInfoFileName(TaskInfo& info, std::u16string_view name) {
    WriteUtf16Field(reinterpret_cast<char*>(&info) + offsetof(TaskInfo, fileName),
                    kTaskInfoFileNameUnits, name);
}

}  // namespace zunvo::download

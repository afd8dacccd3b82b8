/*
 * Turns the UTF-16 fields of a download TaskParam into checked UTF-8 records. ReadCreateTaskParam
 * checks the address, then the cookies, the name and the folder, and stops at the first failure
 * with a reason. ReadDelTempFileParam checks only the name and folder and gives no reason. Both
 * pass the folder through NormaliseFolder before testing that it is absolute, so the test sees the
 * folded form.
 */
#include "task_request.h"

#include <algorithm>
#include <cctype>

#include "download/task_records.h"
#include "platform/text.h"

namespace zunvo::xldl {

namespace {

bool HasUsableScheme(const std::string& url) {
    static const char* const kSchemes[] = {"http://", "https://", "ftp://"};
    for (const char* scheme : kSchemes) {
        const std::size_t length = std::char_traits<char>::length(scheme);
        if (url.size() > length &&
            platform::EqualsIgnoreCase(std::string_view(url).substr(0, length), scheme)) {
            return true;
        }
    }
    return false;
}

bool HasControlBytes(const std::string& text) {
    // The cast to unsigned char keeps UTF-8 bytes of 0x80 and above out of the `< 0x20` test, so
    // only ASCII controls and DEL count.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// For example "//data//dl/" becomes "/data/dl" and "///" becomes "/". An empty text stays empty,
// and the callers then refuse it as not absolute.
std::string NormaliseFolder(const std::string& folder) {
    std::string out;
    out.reserve(folder.size());
    for (const char c : folder) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

std::optional<TaskRequest> ReadCreateTaskParam(const download::TaskParam& param, std::string* why) {
    auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    TaskRequest request;
    request.url = platform::Utf16ToUtf8(download::TaskParamUrl(param));
    if (!HasUsableScheme(request.url) || HasControlBytes(request.url) ||
        request.url.find(' ') != std::string::npos) {
        return fail("the address is not an http, https or ftp address");
    }
    request.cookies = platform::Utf16ToUtf8(download::TaskParamCookies(param));
    // Cookies are cut at the first CR or LF rather than refused, so "a=1\r\nX: y" keeps only
    // "a=1".
    const std::size_t lineBreak = request.cookies.find_first_of("\r\n");
    if (lineBreak != std::string::npos) {
        request.cookies.resize(lineBreak);
    }
    request.fileName = platform::Utf16ToUtf8(download::TaskParamFileName(param));
    // The replacement runs before IsPlainName, so "a/b" passes as "a_b". "." and ".." are still
    // refused.
    std::replace(request.fileName.begin(), request.fileName.end(), '/', '_');
    if (!IsPlainName(request.fileName) || HasControlBytes(request.fileName)) {
        return fail("the file name is empty or not a plain name");
    }
    request.folder = NormaliseFolder(platform::Utf16ToUtf8(download::TaskParamFolder(param)));
    if (request.folder.empty() || request.folder.front() != '/' ||
        HasControlBytes(request.folder)) {
        return fail("the destination folder is not an absolute path");
    }
    return request;
}

std::optional<FileLocation> ReadDelTempFileParam(const download::TaskParam& param) {
    FileLocation location;
    location.fileName = platform::Utf16ToUtf8(download::TaskParamFileName(param));
    location.folder = NormaliseFolder(platform::Utf16ToUtf8(download::TaskParamFolder(param)));
    // No '/' replacement happens here, so a name holding '/' fails this test.
    if (!IsPlainName(location.fileName) || location.folder.empty() ||
        location.folder.front() != '/') {
        return std::nullopt;
    }
    return location;
}

}  // namespace zunvo::xldl

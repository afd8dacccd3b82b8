/*
 * Small parsers for raw header lines as libcurl's header callback hands them over. HeaderValue
 * returns a view into the caller's line, so the result is valid only while that buffer lives. Trim
 * counts CR and LF as blanks, which is how line endings disappear from values and why a bare
 * "\r\n" counts as a block end.
 */
#include "http_headers.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zunvo::player {

namespace {
std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}
}  // namespace

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    // The ':' must come right after the name, so "Content-Range : x" does not match, while
    // "content-range: x" does.
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return std::nullopt;
        }
    }
    return Trim(line.substr(name.size() + 1));
}

std::int64_t ContentRangeTotal(std::string_view value) {
    value = Trim(value);
    auto slash = value.rfind('/');
    if (slash == std::string_view::npos) {
        return -1;
    }
    std::string_view total = value.substr(slash + 1);
    std::int64_t length = -1;
    auto [end, error] = std::from_chars(total.data(), total.data() + total.size(), length);
    if (error != std::errc() || end != total.data() + total.size() || length < 0) {
        return -1;
    }
    return length;
}

int RetryAfterSeconds(std::string_view value) {
    constexpr int kLongest = 10;
    value = Trim(value);
    int seconds = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // "99999999999" overflows int and becomes 10. "-5" parses but is negative, so it gives -1. A
    // date such as "Wed, 21 Oct" gives -1 because it does not parse as a number.
    if (value.empty() || error == std::errc::result_out_of_range) {
        return value.empty() ? -1 : kLongest;
    }
    if (error != std::errc() || end != value.data() + value.size() || seconds < 0) {
        return -1;
    }
    return std::min(seconds, kLongest);
}

bool IsHeaderBlockEnd(std::string_view line) {
    return Trim(line).empty();
}

}  // namespace zunvo::player

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zunvo::player {

// The value of a raw header line ("Name: value\r\n") when its name is `name`
// (ASCII, case-insensitive), with surrounding blanks and the line end cut.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name);

// The complete length of a Content-Range value ("bytes 0-99/1234" -> 1234);
// -1 when it is unknown ("*"), malformed or out of range.
std::int64_t ContentRangeTotal(std::string_view value);

// The seconds of a Retry-After value given as a number of seconds, at most
// 10; -1 when it is malformed or an HTTP date (not worth waiting for).
int RetryAfterSeconds(std::string_view value);

// True for a blank line: the end of a header block.
bool IsHeaderBlockEnd(std::string_view line);

}  // namespace zunvo::player

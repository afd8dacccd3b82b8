#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunvo::platform {

// Narrow text is UTF-8 everywhere (the system code page of this program), so
// the conversions between the code page and UTF-8 are the identity; the
// UTF-16 conversions are real, for records and calls that need UTF-16.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The longest prefix of `text` that fits in `maxBytes` bytes without
// splitting a UTF-8 character.
std::string_view CutAtCharBoundary(std::string_view text, std::size_t maxBytes);

// URL decoding of listed file names: '+' becomes a space, '%' and two hex
// digits become the byte they give, anything else (including a malformed '%'
// sequence) stays as it is.
std::string UrlDecode(std::string_view text);

// Escapes a value for a URL query or form body: space, control bytes,
// non-ASCII bytes and '&', '=', '+', '%', '#', '?' become %XX (a second '?' in a
// request target is refused by some servers); every other byte
// goes out unchanged.
std::string PercentEncodeValue(std::string_view value);

// `text` without the characters of `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");

// A whole decimal number above zero ("15"), or nothing for a null, empty,
// zero, negative or not wholly numeric text ("15s"): settings read from the
// environment.
std::optional<long> ParsePositiveNumber(const char* text);

// ASCII case-insensitive comparison (INI names, skin file names).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace zunvo::platform

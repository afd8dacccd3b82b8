#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zunvo::service {

// The value of one hexadecimal digit of either case, or -1 for any other byte.
int HexDigitValue(char c);

// Bytes as hexadecimal text, two digits a byte, in lower or upper case.
std::string HexText(const std::uint8_t* data, std::size_t size, bool upper = false);

// Percent-decodes a query or form value. A "%" followed by two hexadecimal
// digits becomes that byte; every other byte (a lone "%", "+", raw UTF-8)
// is kept as it stands, because the client sends plain values unencoded.
// Forms sent by a web browser write a space as "+": plusIsSpace decodes that.
std::string PercentDecode(std::string_view text, bool plusIsSpace = false);

// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - _ . ~).
std::string PercentEncode(std::string_view text);

// The key/value pairs of a query string or an x-www-form-urlencoded body, in
// the order they came, keys and values percent-decoded. A pair without "="
// has an empty value; empty pairs ("a=1&&b=2") are skipped.
class FormFields {
public:
    static FormFields Parse(std::string_view text, bool plusIsSpace = false);

    // The first value of key, or nothing when the key is absent.
    std::optional<std::string> Get(std::string_view key) const;
    bool Has(std::string_view key) const { return Get(key).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// `text` cut at every `separator`, empty fields kept: "a::b" gives "a", "",
// "b"; an empty text gives one empty field.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// The query part of a raw request target ("/path?a=1" gives "a=1").
std::string_view QueryOf(std::string_view target);

// A strict decimal integer ("-12", "7"; no spaces, no "+", no trailing text)
// within [min, max].
std::optional<long long> ParseInteger(std::string_view text, long long min, long long max);

// The value of cookie `name` in a Cookie header ("a=1; FTN5K=abc"). One pair
// of surrounding double quotes is removed, and so is a lone leading quote:
// a client that cuts the cookie out of a quoted JSON value sends it so.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// One byte range of a Range header, resolved against a resource size.
struct ByteRange {
    enum class Kind {
        kWhole,          // no usable Range header: send everything with 200
        kPartial,        // send bytes [first, last] with 206
        kUnsatisfiable,  // 416 with "Content-Range: bytes */size"
    };
    Kind kind = Kind::kWhole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // The header named both ends ("bytes=a-b"), not a suffix or a range to
    // the end: the asker says how far it will read.
    bool bounded = false;
    std::uint64_t Length() const { return last - first + 1; }
};

// Parses "bytes=a-b", "bytes=a-" and "bytes=-n". A header that is malformed,
// uses another unit or asks for several ranges is ignored (kWhole), as HTTP
// allows; a well-formed range that starts past the end is kUnsatisfiable.
ByteRange ParseRange(std::string_view header, std::uint64_t size);

}  // namespace zunvo::service

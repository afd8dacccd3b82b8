/*
 * Text helpers for HTTP requests: hex digits, percent decoding and encoding, field splitting, form
 * and query fields, integer parsing, cookie lookup, and single-range Range headers. They take
 * string_view input and allocate only for the strings they return. Malformed input is reported
 * with std::nullopt or, for Range, with the whole-file answer. Trim and ParseUnsigned are internal
 * helpers that ParseRange combines to turn a header into a ByteRange clamped to the file size.
 */
#include "service/url_codec.h"

#include <charconv>
#include <limits>

namespace zunvo::service {

namespace {
// Only spaces and tabs are stripped; a view of nothing but blanks ends empty.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // from_chars accepts no sign or leading blank and reports overflow as an error, so '+5' and
    // '18446744073709551616' give nothing. The end check also rejects '12a'.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}
}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string HexText(const std::uint8_t* data, std::size_t size, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte becomes two digits, high nibble first: 0xAB gives 'ab', or 'AB' when upper.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two more characters. A bad or cut-off escape such as '%G1' or a trailing
        // '%4' is copied literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexDigitValue(text[i + 1]);
            int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // The decoded byte may be any value, including NUL or '/': '%2F' becomes '/'.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // Only a literal '+' becomes a space; an encoded '%2B' takes the branch above and stays
        // '+'.
        out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Iterating as unsigned char keeps bytes above 127 positive for the shifts, so 0xC3 encodes as
    // '%C3'.
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::vector<std::string> SplitFields(std::string_view text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        // Every separator starts a new field, so empty fields are kept: 'a,,b' gives three fields
        // and '' gives one empty field. A substr length of npos takes the rest of the text.
        std::size_t at = text.find(separator, start);
        fields.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    return fields;
}

FormFields FormFields::Parse(std::string_view text, bool plusIsSpace) {
    FormFields fields;
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Empty pairs from '&&' or a trailing '&' are skipped. A key without '=' gets an empty
        // value, so 'a&b=1' yields ('a', '') and ('b', '1').
        if (pair.empty()) {
            continue;
        }
        // Only the first '=' splits, so 'k=a=b' gives the value 'a=b'.
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            fields.items_.emplace_back(PercentDecode(pair, plusIsSpace), std::string());
        } else {
            fields.items_.emplace_back(PercentDecode(pair.substr(0, eq), plusIsSpace),
                                       PercentDecode(pair.substr(eq + 1), plusIsSpace));
        }
    }
    return fields;
}

std::optional<std::string> FormFields::Get(std::string_view key) const {
    // Keys keep their order and any duplicates; the first decoded match wins.
    for (const auto& [name, value] : items_) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view QueryOf(std::string_view target) {
    // Without '?' the query is empty. Otherwise it is everything after the first '?', up to any
    // '#'.
    std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return {};
    }
    std::string_view query = target.substr(question + 1);
    // A fragment never reaches a server from a real client, but cut it anyway.
    return query.substr(0, query.find('#'));
}

std::optional<long long> ParseInteger(std::string_view text, long long min, long long max) {
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    // The same whole-text rule as ParseUnsigned, but signed and bounded: ParseInteger('-3', 0, 10)
    // gives nothing, and so does '7 ' with its trailing space.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t semi = header.find(';');
        std::string_view pair = Trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        // Pairs without '=' are skipped. The first pair whose trimmed name equals `name` wins,
        // even when its value is empty.
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || Trim(pair.substr(0, eq)) != name) {
            continue;
        }
        std::string_view value = Trim(pair.substr(eq + 1));
        // One surrounding double quote is dropped from each end; a lone opening quote is removed
        // even without its closing one.
        if (!value.empty() && value.front() == '"') {
            value.remove_prefix(1);
            if (!value.empty() && value.back() == '"') {
                value.remove_suffix(1);
            }
        }
        return std::string(value);
    }
    return std::nullopt;
}

ByteRange ParseRange(std::string_view header, std::uint64_t size) {
    // The default ByteRange is the answer for headers this parser does not take: other units,
    // several ranges, or malformed numbers.
    ByteRange whole;
    header = Trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.substr(0, kUnit.size()) != kUnit) {
        return whole;
    }
    std::string_view spec = Trim(header.substr(kUnit.size()));
    if (spec.find(',') != std::string_view::npos) {
        return whole;
    }
    std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    std::string_view firstText = Trim(spec.substr(0, dash));
    std::string_view lastText = Trim(spec.substr(dash + 1));
    ByteRange range;
    range.kind = ByteRange::Kind::kPartial;
    if (firstText.empty()) {
        // Suffix form: the last n bytes.
        auto suffix = ParseUnsigned(lastText);
        if (!suffix) {
            return whole;
        }
        // 'bytes=-0', and any suffix on an empty file, cannot be satisfied.
        if (*suffix == 0 || size == 0) {
            range.kind = ByteRange::Kind::kUnsatisfiable;
            return range;
        }
        // A suffix longer than the file takes all of it: with size 100, 'bytes=-30' gives 70-99
        // and 'bytes=-500' gives 0-99.
        std::uint64_t length = *suffix < size ? *suffix : size;
        range.first = size - length;
        range.last = size - 1;
        return range;
    }
    auto first = ParseUnsigned(firstText);
    if (!first) {
        return whole;
    }
    // An open end means the last byte; it is clamped below.
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!lastText.empty()) {
        auto parsed = ParseUnsigned(lastText);
        // A last byte before the first, as in 'bytes=9-5', is treated as malformed and gives the
        // whole file rather than 416.
        if (!parsed || *parsed < *first) {
            return whole;
        }
        last = *parsed;
    }
    // A start at or past the end is unsatisfiable: with size 100, 'bytes=100-' gives
    // kUnsatisfiable.
    if (*first >= size) {
        range.kind = ByteRange::Kind::kUnsatisfiable;
        return range;
    }
    range.first = *first;
    // With size 100, 'bytes=50-500' gives 50-99 with bounded true, and 'bytes=50-' gives 50-99
    // with bounded false.
    range.last = last < size ? last : size - 1;
    range.bounded = !lastText.empty();
    return range;
}

}  // namespace zunvo::service

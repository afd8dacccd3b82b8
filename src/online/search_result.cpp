#include "online/search_result.h"

#include <json/json.h>

#include <cstdio>
#include <limits>
#include <memory>

#include "online/json_text.h"
#include "platform/text.h"

namespace zunvo::online {

namespace {

constexpr double kMegabyte = 1048576.0;
constexpr double kGigabyte = 1073741824.0;
constexpr long long kGigabyteBytes = 1073741824LL;

std::optional<Json::Value> ParseObject(std::string_view text) {
    return ParseJsonObject(text);
}

const Json::Value& Member(const Json::Value& value, const char* name) {
    static const Json::Value null;
    if (!value.isObject()) {
        return null;
    }
    const Json::Value* found = value.find(name, name + std::char_traits<char>::length(name));
    return found != nullptr ? *found : null;
}

// A member's text: strings as they are, numbers in decimal (the service
// writes them as text, but a number means the same); anything else is empty.
std::string TextOf(const Json::Value& value) {
    if (value.isString()) {
        return value.asString();
    }
    if (value.isInt64()) {
        return std::to_string(value.asInt64());
    }
    if (value.isUInt64()) {
        return std::to_string(value.asUInt64());
    }
    if (value.isDouble()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value.asDouble());
        return text;
    }
    return {};
}

std::string Cut(std::string text, std::size_t limit) {
    if (text.size() > limit) {
        text.resize(platform::CutAtCharBoundary(text, limit).size());
    }
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atol's reading of a decimal text, saturating at the ends of the range
// instead of overflowing.
long long ReadDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::int32_t ReadInt(std::string_view text) {
    const long long value = ReadDecimal(text);
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::vector<SearchResult>> ParseCatalogueReply(std::string_view text) {
    const std::optional<Json::Value> root = ParseObject(text);
    if (!root) {
        return std::nullopt;
    }
    std::vector<SearchResult> entries;
    const Json::Value& data = Member(*root, "data");
    if (!data.isArray()) {
        return entries;
    }
    entries.reserve(data.size());
    for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
        const Json::Value& item = data[i];
        SearchResult entry;
        entry.name = Cut(TextOf(Member(item, "name")), kNameBytes);
        entry.size = Cut(TextOf(Member(item, "size")), kFieldBytes);
        entry.add_time = Cut(TextOf(Member(item, "add_time")), kFieldBytes);
        entry.url = Cut(TextOf(Member(item, "url")), kFieldBytes);
        entry.sha1 = Cut(TextOf(Member(item, "sha1")), kFieldBytes);
        entry.torrent_hash = Cut(TextOf(Member(item, "torrent_hash")), kFieldBytes);
        entry.index = ReadInt(TextOf(Member(item, "index")));
        entry.row = static_cast<std::int32_t>(i);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<int> ParseStatusReply(std::string_view text) {
    const std::optional<Json::Value> root = ParseObject(text);
    if (!root) {
        return std::nullopt;
    }
    const Json::Value& status = Member(*root, "status");
    return status.isInt() ? status.asInt() : 0;
}

std::string SizeText(std::string_view bytes) {
    long long value = ReadDecimal(bytes);
    if (value < 0) {
        value = 0;
    }
    char text[64];
    if (value <= kGigabyteBytes) {
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(value) / kMegabyte);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(value) / kGigabyte);
    }
    return text;
}

std::string CatalogueColumnText(const SearchResult& entry, int page, int row, int column) {
    switch (column) {
        case 0:
            return std::to_string((static_cast<long long>(page) - 1) * kCataloguePageSize + row +
                                  1);
        case 1:
            return entry.name;
        case 2:
            return SizeText(entry.size);
        case 3:
            return entry.add_time;
        default:
            return {};
    }
}

std::string MagnetLinkOf(const SearchResult& entry) {
    return "magnet:?xt=urn:btih:" + entry.torrent_hash;
}

}  // namespace zunvo::online

/*
 * Turns an info-hash into a playable stream through two HTTP requests. ResolveHash fetches the
 * listing and reads record_num and the first file's torrent_index from it. It then fetches the
 * stream reply for one file and sorts that reply into an outcome. The parsers read replies through
 * Member, Element, IntegerOf and TextOf, which yield null, 0 or nullopt instead of throwing, so a
 * reply of the wrong shape reads as missing values. ListingItems turns a kept listing reply into
 * history entries whose names pass through URL decoding, UTF-8 repair and AfterLastSpace.
 */
#include "media/hash_road.h"

#include <json/json.h>

#include <QString>
#include <cstdio>
#include <limits>
#include <memory>

#include "online/json_text.h"
#include "platform/text.h"

namespace zunvo::media {

namespace {

// The listing and stream replies are read up to the end of their JSON value;
// what follows it is ignored.
std::optional<Json::Value> ParseJson(std::string_view text) {
    return online::ParseJsonText(text, online::JsonExtent::kLeadingValue);
}

std::optional<Json::Value> ParseObject(std::string_view text) {
    return online::ParseJsonObject(text, online::JsonExtent::kLeadingValue);
}

// A member of an object; null for anything else, so a reply of the wrong
// shape reads as missing members instead of throwing.
const Json::Value& Member(const Json::Value& value, const char* name) {
    if (!value.isObject()) {
        return Json::Value::nullSingleton();
    }
    // find takes a begin and an end pointer, so the name's length is measured here.
    const Json::Value* found = value.find(name, name + std::char_traits<char>::length(name));
    return found ? *found : Json::Value::nullSingleton();
}

const Json::Value& Element(const Json::Value& value, Json::ArrayIndex index) {
    // An index at or past the end returns null rather than growing the array or reading past it.
    if (!value.isArray() || index >= value.size()) {
        return Json::Value::nullSingleton();
    }
    return value[index];
}

// Integers as the service writes them; 0 for anything that is not a number
// (a missing member reads 0 the same way).
int IntegerOf(const Json::Value& value) {
    if (value.isInt()) {
        return value.asInt();
    }
    // Reached only when isInt failed, so an unsigned value here exceeds int (3000000000 clamps to
    // INT_MAX), and a value that is only a signed 64-bit is below INT_MIN and clamps there.
    if (value.isUInt() || value.isUInt64()) {
        return std::numeric_limits<int>::max();
    }
    if (value.isInt64()) {
        return std::numeric_limits<int>::min();
    }
    if (value.isDouble()) {
        const double number = value.asDouble();
        if (number >= std::numeric_limits<int>::max()) {
            return std::numeric_limits<int>::max();
        }
        if (number <= std::numeric_limits<int>::min()) {
            return std::numeric_limits<int>::min();
        }
        // A fraction truncates toward zero: 2.7 gives 2, -2.7 gives -2.
        return static_cast<int>(number);
    }
    return 0;
}

// Only a JSON string counts; a number or null member gives nullopt, not its text form.
std::optional<std::string> TextOf(const Json::Value& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.asString();
}

// Bytes that are not UTF-8 become U+FFFD, so the history never stores text
// the tree and the database cannot show.
std::string ValidUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toUtf8()
        .toStdString();
}

std::string AfterLastSpace(std::string text) {
    // "a b c.mkv" gives "c.mkv"; a trailing space gives an empty string; text without a space is
    // kept whole.
    const std::size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

}  // namespace

std::optional<ListingReply> ParseListingReply(std::string_view text) {
    const std::optional<Json::Value> root = ParseObject(text);
    if (!root) {
        return std::nullopt;
    }
    ListingReply reply;
    reply.recordNum = IntegerOf(Member(*root, "record_num"));
    reply.firstIndex =
        IntegerOf(Member(Element(Member(*root, "subfile_list"), 0), "torrent_index"));
    return reply;
}

std::string ListedFileName(std::string_view filename) {
    // Decoding comes before the UTF-8 repair, so invalid bytes produced by percent escapes are
    // replaced too.
    return AfterLastSpace(ValidUtf8(platform::UrlDecode(filename)));
}

std::string TitleFromStreamName(std::string_view name) {
    return AfterLastSpace(ValidUtf8(std::string(name)));
}

std::vector<PlayItem> ListingItems(std::string_view text) {
    std::vector<PlayItem> items;
    const std::optional<Json::Value> root = ParseObject(text);
    if (!root) {
        return items;
    }
    const int recordNum = IntegerOf(Member(*root, "record_num"));
    const Json::Value& files = Member(*root, "subfile_list");
    // A record_num beyond the list records the files the list holds; it
    // never makes entries up.
    const Json::ArrayIndex listed = files.isArray() ? files.size() : 0;
    // Worked: record_num 5 with 3 listed files gives 3 items, record_num 2 with 3 files gives 2,
    // and 0 or negative gives none; the cast is only reached for positive values.
    const Json::ArrayIndex count =
        recordNum <= 0
            ? 0
            : std::min<Json::ArrayIndex>(listed, static_cast<Json::ArrayIndex>(recordNum));
    // One hash, read from the root, is shared by every item; a missing or non-string info_hash
    // gives the empty text.
    const std::string hash = ValidUtf8(TextOf(Member(*root, "info_hash")).value_or(""));
    items.reserve(count);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& entry = files[i];
        PlayItem item;
        item.play_mode = 1;
        item.name = ListedFileName(TextOf(Member(entry, "filename")).value_or(""));
        item.hash = hash;
        item.torrent_index = IntegerOf(Member(entry, "torrent_index"));
        items.push_back(std::move(item));
    }
    return items;
}

StreamReply ParseStreamReply(std::string_view text) {
    StreamReply reply;
    const std::optional<Json::Value> root = ParseObject(text);
    if (!root) {
        // Valid JSON of another shape (an array, a number) is not a stream
        // reply either, but the service did answer: treat it as short.
        reply.kind = ParseJson(text) ? StreamReplyKind::kShort : StreamReplyKind::kNotJson;
        return reply;
    }
    // The size test comes after the object test, so any object of 80 bytes or fewer is short even
    // if it holds a complete data[0].
    if (text.size() <= kShortStreamReply) {
        reply.kind = StreamReplyKind::kShort;
        return reply;
    }
    const Json::Value& first = Element(Member(*root, "data"), 0);
    const auto url = TextOf(Member(first, "url"));
    const auto cookie = TextOf(Member(first, "cookie"));
    const auto name = TextOf(Member(first, "name"));
    if (!url || !cookie || !name) {
        reply.kind = StreamReplyKind::kShort;
        return reply;
    }
    reply.address = {*url, *cookie, *name};
    // The full address is kept for kNoStream too; only the cookie compared with kNoStreamCookie
    // separates it from kStream.
    reply.kind = *cookie == kNoStreamCookie ? StreamReplyKind::kNoStream : StreamReplyKind::kStream;
    return reply;
}

std::string ListingUrl(const std::string& host, const std::string& hash) {
    return "http://" + host + "/jx.php?hash=" + platform::PercentEncodeValue(hash);
}

std::string StreamUrl(const std::string& host, const std::string& hash, std::int32_t index) {
    char number[16];
    // Sixteen bytes hold any int32 in decimal: "-2147483648" is eleven characters plus the
    // terminator.
    std::snprintf(number, sizeof number, "%d", index);
    return "http://" + host +
           ":8080/zazaderazud/zazaderazudServer?hash=" + platform::PercentEncodeValue(hash) +
           "&index=" + number;
}

ResolveResult ResolveHash(const std::string& host, const std::string& hash, std::int32_t index,
                          const HttpGetFunction& get, const std::function<bool()>& stopRequested) {
    ResolveResult result;
    result.index = index;
    // Checked after each request and before its status code, so a stop wins over a network error;
    // a stopped result always has no listing.
    auto stopped = [&] {
        if (stopRequested && stopRequested()) {
            result.outcome = ResolveOutcome::kStopped;
            result.listing.reset();
            return true;
        }
        return false;
    };

    std::string listingText;
    const int listingCode = get(ListingUrl(host, hash), listingText);
    if (stopped()) {
        return result;
    }
    if (listingCode != 0) {
        result.outcome = ResolveOutcome::kNetworkError;
        return result;
    }
    const std::optional<ListingReply> listing = ParseListingReply(listingText);
    // Unparsable listing text and a record_num of 0 or less (a missing one reads 0) both mean
    // there is nothing to stream.
    if (!listing || listing->recordNum <= 0) {
        result.outcome = ResolveOutcome::kTryOtherLink;
        return result;
    }
    // result.index then reports the file actually requested, the listing's first torrent_index.
    if (index == -1) {
        result.index = listing->firstIndex;
    }

    std::string streamText;
    const int streamCode = get(StreamUrl(host, hash, result.index), streamText);
    if (stopped()) {
        return result;
    }
    if (streamCode != 0) {
        result.outcome = ResolveOutcome::kNetworkError;
        return result;
    }
    const StreamReply stream = ParseStreamReply(streamText);
    switch (stream.kind) {
        case StreamReplyKind::kNotJson:
            result.outcome = ResolveOutcome::kResolveFailed;
            break;
        case StreamReplyKind::kShort:
            // A many-file torrent still enters the history.
            if (listing->recordNum >= 2) {
                result.listing = std::move(listingText);
            }
            result.outcome = ResolveOutcome::kTryOtherLink;
            break;
        case StreamReplyKind::kNoStream:
            result.outcome = ResolveOutcome::kTryOtherLink;
            break;
        case StreamReplyKind::kStream:
            // The listing text is moved out here; it is not read again afterward.
            result.listing = std::move(listingText);
            result.stream = stream.address;
            result.outcome = ResolveOutcome::kStream;
            break;
    }
    return result;
}

}  // namespace zunvo::media

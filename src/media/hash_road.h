#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/play_item.h"

namespace zunvo::media {

// The hash road: a torrent known by its info-hash becomes an HTTP stream.
// The web service answers two requests: the listing of the torrent's files
// (/jx.php) and the stream address, cookie and name of one file
// (/zazaderazud/zazaderazudServer). Everything here is free of windows; the
// play flow runs ResolveHash on a worker and acts on its outcome on the UI
// thread.

// The cookie the service hands out when it has no stream for the file.
inline constexpr const char* kNoStreamCookie = "FTN5K=00000000";
// A stream reply of this many bytes or fewer carries no stream.
inline constexpr std::size_t kShortStreamReply = 80;

// What the road needs of the listing reply.
struct ListingReply {
    int recordNum = 0;   // record_num; 0 when missing or not a number
    int firstIndex = 0;  // torrent_index of the first listed file; 0 when missing
};
// nullopt when the text is not a JSON object.
std::optional<ListingReply> ParseListingReply(std::string_view text);

// The history entries of a listing reply: every listed file (up to
// record_num of them) as a play_mode 1 item with the listing's info_hash and
// the file's torrent_index; the name is the file name URL-decoded, made valid
// UTF-8, and cut to the text after its last space. Empty when the text is not
// a JSON object.
std::vector<PlayItem> ListingItems(std::string_view text);

// A listed file name as the history shows it (see ListingItems).
std::string ListedFileName(std::string_view filename);
// The display title of a stream name: the text after its last space.
std::string TitleFromStreamName(std::string_view name);

struct StreamAddress {
    std::string url;
    std::string cookie;
    std::string name;
};
enum class StreamReplyKind {
    kNotJson,   // not JSON at all
    kShort,     // 80 bytes or fewer, or without the three texts of data[0]
    kNoStream,  // the cookie says the service has no stream
    kStream,    // an address to play
};
struct StreamReply {
    StreamReplyKind kind = StreamReplyKind::kNotJson;
    StreamAddress address;  // kStream and kNoStream
};
StreamReply ParseStreamReply(std::string_view text);

// The two request addresses (values escaped only where a URL needs it).
std::string ListingUrl(const std::string& host, const std::string& hash);
std::string StreamUrl(const std::string& host, const std::string& hash, std::int32_t index);

// How a resolution ended.
enum class ResolveOutcome {
    kNetworkError,   // a request failed at transport level: "网络错误"
    kResolveFailed,  // the stream reply is not JSON: "服务器解析磁力错误"
    kTryOtherLink,   // the torrent cannot be played: "换一个磁力或许可以哦"
    kStream,         // play `stream`
    kStopped,        // the owner asked the road to stop: nothing to report
};
struct ResolveResult {
    ResolveOutcome outcome = ResolveOutcome::kTryOtherLink;
    // The listing reply to record in the history: set with kStream, and with
    // kTryOtherLink after a short stream reply for a torrent of two or more
    // files (so every file of it is still recorded).
    std::optional<std::string> listing;
    StreamAddress stream;
    std::int32_t index = -1;  // the file index asked for
};

// GET into reply; returns 0 when a reply arrived (HttpGet's contract).
using HttpGetFunction = std::function<int(const std::string& url, std::string& reply)>;

// The body of the hash road, blocking: the listing request, then the stream
// request for `index` (-1: the first listed file). `stopRequested` is asked
// between the steps.
ResolveResult ResolveHash(const std::string& host, const std::string& hash, std::int32_t index,
                          const HttpGetFunction& get, const std::function<bool()>& stopRequested);

}  // namespace zunvo::media

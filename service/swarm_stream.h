#pragma once

#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <optional>
#include <string>

#include "service/file_sender.h"
#include "service/store.h"
#include "service/swarm_session.h"

namespace zunvo::service {

// The listing of a torrent fetched from the swarm: appends its files to
// reply["subfile_list"] as the library listing does and returns how many;
// 0 when the metadata did not come in time, and with reply["info"] saying
// why when the service refuses the torrent.
int ListSwarmTorrent(SwarmSession& swarm, const std::string& infoHash, Json::Value& reply);

// Readies one file of a swarm torrent for streaming; the file, or nothing
// with the reason in `refusal`.
std::optional<TorrentFile> PrepareSwarmStream(SwarmSession& swarm, const std::string& infoHash,
                                              int index, std::string& refusal);

// The path of a swarm file that lies whole and verified in the cache,
// relative to the cache folder ("/"-separated, its first element the
// info-hash), for a front server to send; nothing while it is not complete
// or when it resolves outside the cache folder. Asking counts as a stream
// of the torrent.
std::optional<std::string> CompleteSwarmFile(SwarmSession& swarm, const std::string& infoHash,
                                             int index);

// A count of requests that may wait for something at once, each holding
// its request thread meanwhile.
class WaitSlots {
public:
    explicit WaitSlots(int limit) : limit_(limit) {}
    // Takes a slot; false when all are taken.
    bool TryTake();
    void Give();

private:
    const int limit_;
    std::atomic<int> taken_{0};
};

// How a request for a swarm file still downloading is answered when a front
// server sends files from the cache.
struct FrontAnswer {
    enum class Kind {
        kFromCache,    // the front server sends the range from `path`
        kNotYet,       // the bytes are still on their way: ask again soon
        kFromService,  // the service sends the bytes itself
    };
    Kind kind = Kind::kFromService;
    std::string path;  // relative to the cache folder, as CompleteSwarmFile gives it
};

// For a GET of one bounded range ("bytes=A-B", at most kLargestFrontRange
// bytes) of a swarm file still downloading: kFromCache once the range's
// bytes lie verified in the cache file. A range not there yet is waited for,
// at most the session's read time-out, when one of `slots` is free; when
// none is, or the bytes do not come in time, kNotYet. kFromService for other
// requests, and when some of the bytes can only be read through the session.
inline constexpr std::int64_t kLargestFrontRange = 16 << 20;
FrontAnswer SwarmRangeForFront(SwarmSession& swarm, const httplib::Request& req,
                               const std::string& infoHash, int index, WaitSlots& slots);

// Answers a GET for a swarm file's bytes as SendFile does for library
// files (200, 206 with Content-Range, 416), sending each piece as soon as
// it has arrived and passed its hash check, no faster than `pace` allows.
// When bytes do not come in time the connection ends after the bytes
// already sent.
void SendSwarmFile(SwarmSession& swarm, const httplib::Request& req, httplib::Response& res,
                   const std::string& infoHash, int index, SendPace pace = {});

}  // namespace zunvo::service

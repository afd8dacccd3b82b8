#include "service/swarm_stream.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "service/file_sender.h"
#include "service/reply.h"
#include "service/url_codec.h"

namespace zunvo::service {

namespace {
// At most this much is handed to the connection at once.
constexpr std::size_t kChunkBytes = 1 << 20;

// A paced reply sleeps at most this long at a time, so it sees a stopping
// service soon.
constexpr std::chrono::milliseconds kLongestNap{100};

using Clock = std::chrono::steady_clock;

int RefusalStatus(SwarmAnswer::Result result) {
    return result == SwarmAnswer::Result::kRefused ? 503 : 404;
}

struct SendState {
    std::optional<Clock::time_point> start;  // when a paced reply sent its first bytes
};

// Waits until the bytes after the first `sent` may go: sent / rate seconds
// after the first ones. False when the service stops meanwhile.
bool WaitForTurn(SendState& state, std::uint64_t sent, const SendPace& pace) {
    const Clock::time_point now = Clock::now();
    if (!state.start) {
        state.start = now;
    }
    const auto due =
        *state.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(sent) / static_cast<double>(pace.bytesPerSecond)));
    while (true) {
        if (pace.stopping && pace.stopping->load()) {
            return false;
        }
        const Clock::time_point current = Clock::now();
        if (current >= due) {
            return true;
        }
        std::this_thread::sleep_until(std::min(due, current + kLongestNap));
    }
}
}  // namespace

int ListSwarmTorrent(SwarmSession& swarm, const std::string& infoHash, Json::Value& reply) {
    if (!SwarmSession::IsInfoHash(infoHash)) {
        return 0;
    }
    SwarmAnswer answer = swarm.List(infoHash);
    if (answer.result != SwarmAnswer::Result::kListed) {
        if (!answer.info.empty()) {
            reply["info"] = answer.info;
        }
        return 0;
    }
    for (const SwarmFile& file : answer.files) {
        Json::Value entry;
        entry["torrent_index"] = file.index;
        entry["filename"] = PercentEncode(file.pathInTorrent);
        reply["subfile_list"].append(entry);
    }
    return static_cast<int>(answer.files.size());
}

std::optional<TorrentFile> PrepareSwarmStream(SwarmSession& swarm, const std::string& infoHash,
                                              int index, std::string& refusal) {
    if (!SwarmSession::IsInfoHash(infoHash)) {
        refusal = "没有这个文件";
        return std::nullopt;
    }
    SwarmAnswer answer = swarm.PrepareStream(infoHash, index);
    if (answer.result != SwarmAnswer::Result::kListed || answer.files.empty()) {
        refusal = answer.info.empty() ? "没有这个文件" : answer.info;
        return std::nullopt;
    }
    TorrentFile file;
    file.index = answer.files.front().index;
    file.pathInTorrent = answer.files.front().pathInTorrent;
    file.size = answer.files.front().size;
    return file;
}

void SendSwarmFile(SwarmSession& swarm, const httplib::Request& req, httplib::Response& res,
                   const std::string& infoHash, int index, SendPace pace) {
    SwarmAnswer answer;
    std::shared_ptr<SwarmReader> reader =
        SwarmSession::IsInfoHash(infoHash) ? swarm.OpenReader(infoHash, index, answer) : nullptr;
    if (!reader) {
        SendError(res, RefusalStatus(answer.result),
                  answer.info.empty() ? std::string("not found") : answer.info);
        return;
    }
    res.set_header("Accept-Ranges", "bytes");
    const std::uint64_t size = static_cast<std::uint64_t>(reader->Size());
    ByteRange range =
        req.has_header("Range") ? ParseRange(req.get_header_value("Range"), size) : ByteRange{};
    std::uint64_t first = 0;
    std::uint64_t length = size;
    switch (range.kind) {
        case ByteRange::Kind::kUnsatisfiable:
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            SendError(res, 416, "range not satisfiable");
            return;
        case ByteRange::Kind::kPartial:
            first = range.first;
            length = range.Length();
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" +
                                                std::to_string(size));
            break;
        case ByteRange::Kind::kWhole:
            res.status = 200;
            break;
    }
    const std::string type = MediaType(reader->Name());
    if (length == 0) {
        res.set_content("", type);
        return;
    }
    const std::size_t largestChunk = pace.bytesPerSecond == 0
                                         ? kChunkBytes
                                         : static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                               pace.bytesPerSecond / 20, 1, kChunkBytes));
    auto state = std::make_shared<SendState>();
    res.set_content_provider(
        length, type,
        [reader, state, first, length, pace, largestChunk](std::size_t offset, std::size_t,
                                                           httplib::DataSink& sink) {
            if (pace.bytesPerSecond != 0 && !WaitForTurn(*state, offset, pace)) {
                return false;  // the service is stopping: end this reply
            }
            std::size_t want = std::min<std::size_t>(largestChunk, length - offset);
            SwarmReader::Bytes bytes =
                reader->Read(static_cast<std::int64_t>(first + offset), want);
            if (bytes.size == 0) {
                return false;  // the bytes did not come in time: end this reply
            }
            return sink.write(bytes.data, bytes.size);
        });
}

}  // namespace zunvo::service

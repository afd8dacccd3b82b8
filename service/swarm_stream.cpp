/*
 * Turns SwarmSession answers into replies: listings become subfile_list entries, a prepared file
 * becomes a TorrentFile, a verified file becomes a cache-relative path for a front server, and
 * anything else streams through a SwarmReader. Each entry point checks the info-hash with
 * IsInfoHash first and gives its neutral answer on a bad one, without touching the session. Every
 * path handed to a front server passes InCache, which resolves links under CacheRoot and checks
 * the file's type and length. SwarmRangeForFront uses WaitSlots to limit how many request threads
 * may block on a download, and takes a slot only after a zero-wait check finds the bytes still
 * missing.
 */
#include "service/swarm_stream.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "service/file_sender.h"
#include "service/reply.h"
#include "service/url_codec.h"

namespace zunvo::service {

namespace fs = std::filesystem;

namespace {
// At most this much is handed to the connection at once.
constexpr std::size_t kChunkBytes = 1 << 20;

// Only kRefused maps to 503. kNoMetadata, kNotFound and the default result of a reader that was
// never opened all answer 404.
int RefusalStatus(SwarmAnswer::Result result) {
    return result == SwarmAnswer::Result::kRefused ? 503 : 404;
}

// `path`, resolved through any link, relative to the cache folder: when it
// still lies inside the cache and is a regular file of `size` bytes.
std::optional<std::string> InCache(SwarmSession& swarm, const fs::path& path, std::int64_t size) {
    // An empty result here means the link-resolved path did not lie within CacheRoot, and the
    // caller then gets no path at all.
    auto resolved = ResolveWithin(swarm.CacheRoot(), path);
    if (!resolved) {
        return std::nullopt;
    }
    // The file must already have the torrent file's full length, sparse where pieces are missing,
    // so that a front server answers ranges against the right total. Both error codes are checked
    // because file_size with an error_code returns a sentinel on failure.
    std::error_code error;
    auto status = fs::status(resolved->path, error);
    if (error || !fs::is_regular_file(status) ||
        fs::file_size(resolved->path, error) != static_cast<std::uintmax_t>(size) || error) {
        return std::nullopt;
    }
    // Relative() gives the path below the cache folder; its first element is the torrent's folder.
    return resolved->Relative();
}
}  // namespace

int ListSwarmTorrent(SwarmSession& swarm, const std::string& infoHash, Json::Value& reply) {
    // A bad hash answers 0, the same as metadata that did not arrive.
    if (!SwarmSession::IsInfoHash(infoHash)) {
        return 0;
    }
    SwarmAnswer answer = swarm.List(infoHash);
    if (answer.result != SwarmAnswer::Result::kListed) {
        // With no info, nothing is added and the caller sees only the count 0.
        if (!answer.info.empty()) {
            reply["info"] = answer.info;
        }
        return 0;
    }
    for (const SwarmFile& file : answer.files) {
        Json::Value entry;
        entry["torrent_index"] = file.index;
        // The whole path is percent-encoded, '/' included, because PercentEncode keeps only
        // unreserved characters: 'a b/c.mkv' becomes 'a%20b%2Fc.mkv'.
        entry["filename"] = PercentEncode(file.pathInTorrent);
        reply["subfile_list"].append(entry);
    }
    // Every file List returned is appended; isPad is not consulted here.
    return static_cast<int>(answer.files.size());
}

std::optional<TorrentFile> PrepareSwarmStream(SwarmSession& swarm, const std::string& infoHash,
                                              int index, std::string& refusal) {
    if (!SwarmSession::IsInfoHash(infoHash)) {
        refusal = "没有这个文件";
        return std::nullopt;
    }
    SwarmAnswer answer = swarm.PrepareStream(infoHash, index);
    // The files.empty() check guards the front() calls below.
    if (answer.result != SwarmAnswer::Result::kListed || answer.files.empty()) {
        // Without a reason from the session, the refusal falls back to the same text used for a
        // bad hash.
        refusal = answer.info.empty() ? "没有这个文件" : answer.info;
        return std::nullopt;
    }
    TorrentFile file;
    file.index = answer.files.front().index;
    file.pathInTorrent = answer.files.front().pathInTorrent;
    file.size = answer.files.front().size;
    return file;
}

std::optional<std::string> CompleteSwarmFile(SwarmSession& swarm, const std::string& infoHash,
                                             int index) {
    if (!SwarmSession::IsInfoHash(infoHash)) {
        return std::nullopt;
    }
    // The call itself counts as a stream of the torrent, whether or not InCache then accepts the
    // path.
    auto complete = swarm.FindCompleteFile(infoHash, index);
    if (!complete) {
        return std::nullopt;
    }
    return InCache(swarm, complete->path, complete->size);
}

FrontAnswer SwarmRangeForFront(SwarmSession& swarm, const httplib::Request& req,
                               const std::string& infoHash, int index, WaitSlots& slots) {
    FrontAnswer fromService;
    // fromService is the default: kFromService with an empty path.
    if (!SwarmSession::IsInfoHash(infoHash) || !req.has_header("Range")) {
        return fromService;
    }
    SwarmAnswer answer;
    std::shared_ptr<SwarmReader> reader = swarm.OpenReader(infoHash, index, answer);
    if (!reader) {
        return fromService;
    }
    // Only 'bytes=A-B' passes the check below. With a 100-byte file, 'bytes=10-' and 'bytes=-10'
    // both parse as partial but leave bounded false, so the service answers them itself. The same
    // holds for any range longer than kLargestFrontRange (16 MiB).
    ByteRange range =
        ParseRange(req.get_header_value("Range"), static_cast<std::uint64_t>(reader->Size()));
    // A range to the end or a suffix: how far the reader goes is not known.
    if (range.kind != ByteRange::Kind::kPartial || !range.bounded ||
        range.Length() > kLargestFrontRange) {
        return fromService;
    }
    const auto first = static_cast<std::int64_t>(range.first);
    const auto length = static_cast<std::int64_t>(range.Length());
    // The zero wait comes first so that no slot is taken when the bytes are already in the file,
    // or never can be.
    SwarmReader::InFile state = reader->AwaitInFile(first, length, std::chrono::milliseconds(0));
    if (state == SwarmReader::InFile::kNotYet) {
        // Waiting holds this request's thread: only so many may at once.
        if (!slots.TryTake()) {
            return {FrontAnswer::Kind::kNotYet, {}};
        }
        // The guard gives the slot back on every way out of this block, exceptions included.
        struct GiveBack {
            WaitSlots& slots;
            ~GiveBack() { slots.Give(); }
        } giveBack{slots};
        // This second try holds the slot and this thread for up to kReadTimeout (10 s).
        state = reader->AwaitInFile(first, length, SwarmSession::kReadTimeout);
    }
    if (state == SwarmReader::InFile::kNotYet) {
        return {FrontAnswer::Kind::kNotYet, {}};
    }
    if (state == SwarmReader::InFile::kOnlyThroughSession) {
        return fromService;
    }
    // The file as a whole, sparse where pieces are missing: its length is
    // the one the front server answers ranges against.
    if (auto path = InCache(swarm, reader->Path(), reader->Size())) {
        return {FrontAnswer::Kind::kFromCache, *path};
    }
    return fromService;
}

bool WaitSlots::TryTake() {
    // On failure compare_exchange_weak reloads `taken`, so the loop retries with the current count
    // until it reaches limit_. For example, with limit 2 and two holders, taken is 2 and the call
    // returns false without changing the counter.
    int taken = taken_.load();
    while (taken < limit_) {
        if (taken_.compare_exchange_weak(taken, taken + 1)) {
            return true;
        }
    }
    return false;
}

void WaitSlots::Give() {
    // Pairs with a successful TryTake; SwarmRangeForFront does this through its GiveBack guard.
    --taken_;
}

void SendSwarmFile(SwarmSession& swarm, const httplib::Request& req, httplib::Response& res,
                   const std::string& infoHash, int index, SendPace pace) {
    SwarmAnswer answer;
    std::shared_ptr<SwarmReader> reader =
        SwarmSession::IsInfoHash(infoHash) ? swarm.OpenReader(infoHash, index, answer) : nullptr;
    // A bad hash leaves answer at its default, which gives 404 and 'not found'.
    if (!reader) {
        SendError(res, RefusalStatus(answer.result),
                  answer.info.empty() ? std::string("not found") : answer.info);
        return;
    }
    auto span = StartRangeReply(req, res, static_cast<std::uint64_t>(reader->Size()));
    // When there is no span to send, the reply is left as StartRangeReply set it.
    if (!span) {
        return;
    }
    const std::uint64_t first = span->first;
    const std::uint64_t length = span->length;
    const std::string type = MediaType(reader->Name());
    // A zero-length body is set directly instead of through a content provider.
    if (length == 0) {
        res.set_content("", type);
        return;
    }
    // The pacer is shared with the lambda so it outlives this call. largestChunk, derived from
    // kChunkBytes (1 MiB), bounds every Read below.
    auto pacer = std::make_shared<SendPacer>(pace);
    const std::size_t largestChunk = pacer->PieceBytes(kChunkBytes);
    // The lambda holds the reader by shared_ptr, so the torrent counts as streamed for as long as
    // httplib keeps the provider.
    res.set_content_provider(
        length, type,
        [reader, pacer, first, length, largestChunk](std::size_t offset, std::size_t,
                                                     httplib::DataSink& sink) {
            if (!pacer->WaitForTurn(offset)) {
                return false;  // the service is stopping: end this reply
            }
            // offset counts from the range start, so the file position is first + offset. For
            // example, with range 1000-2999 and offset 1500, want = min(1 MiB, 2000 - 1500) = 500,
            // read at file offset 2500.
            std::size_t want = std::min<std::size_t>(largestChunk, length - offset);
            SwarmReader::Bytes bytes =
                reader->Read(static_cast<std::int64_t>(first + offset), want);
            // Read may return fewer bytes than wanted, all from one piece; httplib calls again
            // with the offset advanced.
            if (bytes.size == 0) {
                return false;  // the bytes did not come in time: end this reply
            }
            // A false result from sink.write ends the reply.
            return sink.write(bytes.data, bytes.size);
        });
}

}  // namespace zunvo::service

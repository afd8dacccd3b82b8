#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/swarm_config.h"

namespace libtorrent {
class session;
struct alert;
}  // namespace libtorrent

namespace zunvo::service {

// One file of a torrent fetched from the swarm, as the listing shows it.
struct SwarmFile {
    int index = 0;
    std::string pathInTorrent;  // "/"-separated, below the torrent's own folder
    std::int64_t size = 0;
    bool isPad = false;
};

// A listing answer or a refusal.
struct SwarmAnswer {
    enum class Result {
        kListed,      // files holds the torrent's files
        kNoMetadata,  // no peer sent the metadata in time
        kRefused,     // the service cannot take the torrent now; info says why
        kNotFound,    // no such file in the torrent
    };
    Result result = Result::kNoMetadata;
    std::vector<SwarmFile> files;
    std::string info;
};

class SwarmReader;

// The service's one BitTorrent session: torrents that are not in the media
// library are added by info-hash, their metadata fetched from the swarm, and
// their files read while they download. Data lives in DIR/cache/HASH, one
// folder a torrent, and metadata with resume data in DIR/resume, so a
// restart continues where the last run stopped.
//
// Streaming: the pieces under a reader get deadlines, a read-ahead window
// follows it (a seek moves the window at once), and the selected files
// download in order behind. A read waits for its bytes at most
// kReadTimeout. Whole torrents not streamed for the longest time leave the
// cache first; a torrent being streamed is never removed.
class SwarmSession {
public:
    static constexpr std::chrono::seconds kReadTimeout{10};
    // A torrent read from this recently still counts as being streamed: a
    // player seeking closes its connection and opens another.
    static constexpr std::chrono::seconds kStreamGrace{10};

    SwarmSession(const SwarmConfig& config, const std::string& listenAddress,
                 const std::filesystem::path& folder);
    ~SwarmSession();
    SwarmSession(const SwarmSession&) = delete;
    SwarmSession& operator=(const SwarmSession&) = delete;

    // True for 40 hexadecimal characters.
    static bool IsInfoHash(const std::string& text);

    // The torrent's files, fetching its metadata from the swarm first when
    // it is new (waiting at most the metadata time-out). `infoHash` is 40
    // lower-case hexadecimal characters.
    SwarmAnswer List(const std::string& infoHash);
    // Makes one file of a listed torrent ready to stream: room in the cache,
    // the torrent downloading. files holds that one file when listed.
    SwarmAnswer PrepareStream(const std::string& infoHash, int index);
    // A reader of one file, or nullptr with the refusal in `answer`.
    std::shared_ptr<SwarmReader> OpenReader(const std::string& infoHash, int index,
                                            SwarmAnswer& answer);
    // One file whose every piece has passed its hash check and is written
    // to the cache: an ordinary file that a front server may send itself.
    // `path` is where it lies in the cache, not yet resolved through links.
    // Asking counts as a stream of the torrent (the cache keeps it the
    // longest). Nothing while any piece is missing or not yet on disk, for
    // pad and empty files, and for torrents not known or on their way out.
    struct CompleteFile {
        std::filesystem::path path;
        std::int64_t size = 0;
    };
    std::optional<CompleteFile> FindCompleteFile(const std::string& infoHash, int index);
    // The folder holding the files of every torrent, one folder a torrent
    // named by its info-hash.
    std::filesystem::path CacheRoot() const { return folder_ / "cache"; }

    // Ends every wait at once; reads from now on return nothing. Safe to
    // call more than once and from any thread.
    void Stop();

    // The BitTorrent port bound, 0 before it is known.
    int ListenPort() const;
    // Bytes the cache holds or has promised to the files being streamed.
    std::uint64_t CacheBytesInUse();

private:
    friend class SwarmReader;
    struct Torrent;
    struct Reading;
    using Clock = std::chrono::steady_clock;

    void AlertLoop();
    void HandleAlert(libtorrent::alert* alert);
    void Tick();
    void LoadKept();
    std::shared_ptr<Torrent> AddByHash(const std::string& infoHash, std::string& refusal);
    // Pauses the least recently streamed torrents until fewer than the
    // limit download, `keep` not counted; false when all of them stream.
    bool FreeSlot(const Torrent* keep, std::string& refusal);
    bool MakeActive(Torrent& torrent, std::string& refusal);
    // Starts one file downloading, making room for it in the cache first;
    // false, with the reason, when there is none.
    bool SelectFile(Torrent& torrent, int index, std::string& refusal);
    bool MakeRoom(std::uint64_t bytes, const Torrent& keep);
    void Evict(const std::string& infoHash);
    bool BeingStreamed(const Torrent& torrent, Clock::time_point now) const;
    void ConnectPeers(Torrent& torrent);
    void SaveResume(Torrent& torrent, bool onlyIfModified);
    void WriteResume(const std::string& infoHash, const std::vector<char>& bytes);
    void UpdateDeadlines(Torrent& torrent);
    SwarmAnswer Listing(const Torrent& torrent) const;
    // A piece's bytes as the session read them, shared by its readers.
    struct PieceBytes {
        std::shared_ptr<const char> data;
        std::size_t size = 0;
    };
    // Waits (with mutex_ held through `lock`) until `piece` can be read.
    // Either the piece lies whole in the files on disk (onDisk: read it
    // there), or its bytes as the session read them; neither when the
    // deadline passes or the session stops.
    struct PieceReady {
        bool onDisk = false;
        PieceBytes bytes;
    };
    PieceReady WaitForPiece(std::unique_lock<std::mutex>& lock, Torrent& torrent, int piece,
                            Clock::time_point deadline);
    // Records that a block of `piece` reached its file.
    void BlockWritten(Torrent& torrent, int piece, int block);
    void Prefetch(Torrent& torrent, int piece);
    std::filesystem::path CacheFolder(const std::string& infoHash) const;
    std::filesystem::path ResumeFile(const std::string& infoHash) const;

    SwarmConfig config_;
    std::filesystem::path folder_;
    std::unique_ptr<libtorrent::session> session_;
    std::vector<std::pair<std::string, int>> peers_;  // resolved addresses of --swarm-peer

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Torrent>> torrents_;
    // Torrents on their way out of the session: true for those whose files
    // are being deleted too. Added again only once they are gone.
    std::map<std::string, bool> removing_;
    int pendingResumeSaves_ = 0;
    int listenPort_ = 0;
    int nextReaderId_ = 1;
    bool stopping_ = false;
    bool alertsDone_ = false;
    Clock::time_point nextTick_;
    Clock::time_point nextResumeSave_;
    std::thread alertThread_;
};

// An open stream of one file. Reads wait for the pieces they need; the
// torrent counts as being streamed while a reader exists.
class SwarmReader {
public:
    ~SwarmReader();
    SwarmReader(const SwarmReader&) = delete;
    SwarmReader& operator=(const SwarmReader&) = delete;

    std::int64_t Size() const { return size_; }
    const std::string& Name() const { return name_; }
    // Where the file lies in the cache, not resolved through links.
    const std::filesystem::path& Path() const { return path_; }
    // Bytes of the file from `offset`: at most `max`, all from one piece,
    // pointing into the piece the session read (kept alive by `hold`, so
    // they go to the connection without a copy). None when they did not
    // arrive in time, the offset is past the end, or the service stops.
    struct Bytes {
        std::shared_ptr<const char> hold;
        const char* data = nullptr;
        std::size_t size = 0;
    };
    Bytes Read(std::int64_t offset, std::size_t max);
    // Waits, at most `wait`, until the bytes [offset, offset + count) of the
    // file lie verified in its file in the cache, their pieces wanted first
    // as for a read: kInFile once a front server may send them from there.
    // kOnlyThroughSession when some of them can only be read through the
    // session (for now or for good), or the range is empty or lies past the
    // end; kNotYet when they did not come in time or the service stops.
    enum class InFile { kInFile, kNotYet, kOnlyThroughSession };
    InFile AwaitInFile(std::int64_t offset, std::int64_t count, std::chrono::milliseconds wait);

private:
    friend class SwarmSession;
    SwarmReader(SwarmSession& session, std::shared_ptr<SwarmSession::Torrent> torrent, int id,
                int fileIndex);
    // Moves this reader's read-ahead window to start at `piece` (with the
    // session's mutex held).
    void FollowFrom(int piece);
    // `count` bytes of the file from `offset`, read from the cache; fewer
    // when the file is shorter or cannot be read.
    Bytes ReadFile(std::int64_t offset, std::size_t count);

    SwarmSession& session_;
    std::shared_ptr<SwarmSession::Torrent> torrent_;
    int id_;
    int fileIndex_;
    std::int64_t fileOffset_ = 0;  // where the file starts in the torrent
    std::int64_t size_ = 0;
    std::string name_;
    std::filesystem::path path_;  // the file in the cache
    int fd_ = -1;                 // opened at the first read from disk
    std::shared_ptr<char[]> buffer_;
};

}  // namespace zunvo::service

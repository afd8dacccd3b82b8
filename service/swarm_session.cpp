#include "service/swarm_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>
#include <system_error>

#include "service/url_codec.h"

namespace zunvo::service {

namespace fs = std::filesystem;

namespace {
// The read-ahead window: pieces ahead of the reader that get deadlines.
// Pieces with a deadline are asked for ahead of the plain order, so a window
// of only a few pieces leaves the peers idle between them: with 8 MiB a
// reader taking a file whole got three quarters of a plain download's speed.
constexpr std::int64_t kReadAheadBytes = 32 << 20;
constexpr int kMinWindowPieces = 2;
constexpr int kMaxWindowPieces = 48;
// Deadline of the n-th piece of the window: n steps from now.
constexpr int kDeadlineStepMs = 100;
// Pieces read from the session and kept for the readers of one torrent.
constexpr std::size_t kPieceCacheBytes = 32 << 20;
// How long a reader sleeps between asking the session itself, in case an
// alert was lost to a full queue.
constexpr auto kWaitSlice = std::chrono::milliseconds(500);
// A piece read asked for this long ago without an answer is asked again.
constexpr auto kReadRetry = std::chrono::seconds(2);
// A piece that passed its hash check while some of its blocks were still
// on their way to the file is read from the file once they are there; if
// word of them does not come in this time (an alert lost to a full
// queue), the session reads the piece instead.
constexpr auto kWriteGrace = std::chrono::milliseconds(200);
// How long alerts gather before they are taken, once one has come.
constexpr auto kAlertBatchDelay = std::chrono::milliseconds(2);
// Bytes read from the file at once for a reader.
constexpr std::size_t kFileReadBytes = 1 << 20;
constexpr auto kTickInterval = std::chrono::seconds(5);
// How long the window of a reader that has gone keeps its deadlines, at the
// least; the tick after it ends them.
constexpr auto kWindowLinger = std::chrono::seconds(2);
constexpr auto kResumeInterval = std::chrono::seconds(60);
constexpr auto kShutdownSaveWait = std::chrono::seconds(3);
// Kept in each resume file beside libtorrent's own keys.
constexpr const char* kLastStreamedKey = "zunvo-last-streamed";

std::string HashText(const lt::sha1_hash& hash) {
    return HexText(reinterpret_cast<const std::uint8_t*>(hash.data()), hash.size());
}

lt::sha1_hash HashFromText(const std::string& text) {
    lt::sha1_hash hash;
    for (std::size_t i = 0; i < hash.size(); ++i) {
        hash[i] = static_cast<std::uint8_t>(HexDigitValue(text[2 * i]) * 16 +
                                            HexDigitValue(text[2 * i + 1]));
    }
    return hash;
}

// A many-file torrent's paths start with the torrent's own folder; the
// listing shows the path below it, as it does for library torrents.
std::string PathBelowTorrentFolder(const std::string& path) {
    std::size_t slash = path.find('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ListenInterface(const std::string& address, int port) {
    std::string host = address.empty() ? "0.0.0.0" : address;
    if (host.find(':') != std::string::npos && host.front() != '[') {
        host = "[" + host + "]";
    }
    return host + ":" + std::to_string(port);
}

std::int64_t WallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string NumericAddress(const PeerAddress& peer) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int error = getaddrinfo(peer.host.c_str(), nullptr, &hints, &found);
    if (error != 0 || !found) {
        throw std::runtime_error("cannot resolve the swarm peer " + peer.host + ": " +
                                 gai_strerror(error));
    }
    char text[NI_MAXHOST];
    int named = getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0,
                            NI_NUMERICHOST);
    freeaddrinfo(found);
    if (named != 0) {
        throw std::runtime_error("cannot resolve the swarm peer " + peer.host);
    }
    return text;
}

// libtorrent throws when a handle's torrent has gone; such a call has
// nothing left to do.
template <typename Call>
void Safely(Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        std::cerr << "zunvo-service: swarm: " << error.what() << "\n";
    }
}

// Whether libtorrent has the file chosen. Pieces the file shares with a
// neighbour may have come while it was not chosen, its share of them set
// aside; libtorrent reports the new priority only once that share has been
// moved into the file. Call without the session's mutex: it waits for
// libtorrent's thread.
bool ChosenOnDisk(const lt::torrent_handle& handle, int index) {
    bool chosen = false;
    Safely([&] { chosen = handle.file_priority(lt::file_index_t(index)) > lt::dont_download; });
    return chosen;
}
}  // namespace

struct SwarmSession::Torrent {
    std::string infoHash;
    lt::torrent_handle handle;
    std::shared_ptr<const lt::torrent_info> info;  // null until the metadata came
    std::vector<bool> have;                        // pieces that passed their hash check
    std::set<int> selected;                        // files being downloaded
    std::uint64_t reservedBytes = 0;               // cache space promised to them
    bool paused = false;
    bool removed = false;
    bool failed = false;  // libtorrent stopped it on an error (a full disk, say)
    int waiters = 0;      // listings waiting for the metadata
    int readers = 0;
    Clock::time_point lastUse;
    std::int64_t lastUseWall = 0;
    bool lastUseUnsaved = false;
    std::map<int, std::pair<int, int>> windows;  // reader id: first and last piece
    // Windows of readers that have gone, kept until then: a player reading
    // in ranges closes its reader after each one and opens the next at once,
    // and dropping the window between them would take the deadlines off the
    // pieces ahead only to set them again. The next window set replaces them.
    std::map<int, Clock::time_point> lingering;
    std::set<int> deadlines;  // pieces given a deadline
    struct CachedPiece {
        PieceBytes bytes;
        std::uint64_t used = 0;
    };
    std::map<int, CachedPiece> pieces;
    std::size_t cachedBytes = 0;
    std::uint64_t useCounter = 0;
    std::map<int, Clock::time_point> pendingReads;
    // Which blocks libtorrent has written to the files, so a piece can be
    // read straight from them: libtorrent checks a piece's hash from the
    // blocks in memory and may report it before every write is done.
    std::vector<bool> blockWritten;
    std::vector<int> blocksWrittenInPiece;
    std::vector<bool> onDisk;
    // Pieces only ever read through the session: one that failed its check
    // (a late write of its bad bytes could still land), or whose file did
    // not read back.
    std::vector<bool> viaSession;
    std::map<int, Clock::time_point> waitingForWrites;
    // Pieces that had passed their check before one of their files was
    // chosen: libtorrent kept that file's share of them aside and moves it
    // into the file only once the new priority reaches the disk, so until
    // the next start they are read through the session.
    std::set<int> setAside;

    // libtorrent's unit of request and write.
    static constexpr int kBlockBytes = 16 * 1024;
    int BlocksInPiece(int piece) const {
        return static_cast<int>((info->piece_size(lt::piece_index_t(piece)) + kBlockBytes - 1) /
                                kBlockBytes);
    }
    int BlocksPerPiece() const { return (info->piece_length() + kBlockBytes - 1) / kBlockBytes; }
    // Sized for the metadata; `kept` marks pieces already whole on disk.
    void ResetDiskState(const std::vector<bool>& kept) {
        const auto pieces = static_cast<std::size_t>(info->num_pieces());
        blockWritten.assign(pieces * static_cast<std::size_t>(BlocksPerPiece()), false);
        blocksWrittenInPiece.assign(pieces, 0);
        onDisk = kept;
        onDisk.resize(pieces, false);
        viaSession.assign(pieces, false);
        waitingForWrites.clear();
    }

    // Checked and every block written, and readable from the file: the
    // bytes there are the verified ones, with no hole left to read as zeros.
    bool VerifiedInFile(int piece) const {
        return have[piece] && onDisk[piece] && !viaSession[piece];
    }
    void Touch() {
        lastUse = Clock::now();
        lastUseWall = WallSeconds();
    }
    int FirstPiece(int file) const {
        return static_cast<int>(info->files().file_offset(lt::file_index_t(file)) /
                                info->piece_length());
    }
    int LastPiece(int file) const {
        const lt::file_storage& files = info->files();
        std::int64_t end = files.file_offset(lt::file_index_t(file)) +
                           std::max<std::int64_t>(files.file_size(lt::file_index_t(file)), 1) - 1;
        return static_cast<int>(
            std::min<std::int64_t>(end / info->piece_length(), info->num_pieces() - 1));
    }
    // Cache space a file takes: its bytes, and in a many-file torrent the
    // pieces it shares with its neighbours, which libtorrent keeps aside.
    std::uint64_t Reservation(int file) const {
        std::uint64_t bytes =
            static_cast<std::uint64_t>(info->files().file_size(lt::file_index_t(file)));
        if (bytes > 0 && info->num_files() > 1) {
            bytes += 2 * static_cast<std::uint64_t>(info->piece_length());
        }
        return bytes;
    }
};

SwarmSession::SwarmSession(const SwarmConfig& config, const std::string& listenAddress,
                           const fs::path& folder)
    : config_(config), folder_(folder) {
    fs::create_directories(folder_ / "cache");
    fs::create_directories(folder_ / "resume");
    for (const PeerAddress& peer : config_.peers) {
        peers_.emplace_back(NumericAddress(peer), peer.port);
    }

    lt::settings_pack settings;
    settings.set_str(lt::settings_pack::listen_interfaces,
                     ListenInterface(listenAddress, config_.port));
    settings.set_bool(lt::settings_pack::enable_dht, config_.dht);
    settings.set_bool(lt::settings_pack::enable_lsd, config_.dht);
    if (!config_.dht) {
        settings.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    }
    settings.set_bool(lt::settings_pack::enable_upnp, config_.portMapping);
    settings.set_bool(lt::settings_pack::enable_natpmp, config_.portMapping);
    settings.set_int(lt::settings_pack::alert_mask,
                     lt::alert_category::error | lt::alert_category::status |
                         lt::alert_category::storage | lt::alert_category::piece_progress |
                         lt::alert_category::block_progress);
    settings.set_int(lt::settings_pack::alert_queue_size, 20000);
    // The limit spares the uplink: peers on the local network, libtorrent's
    // "local" class, are not held to it.
    settings.set_int(lt::settings_pack::upload_rate_limit, static_cast<int>(config_.uploadLimit));
    // Peers behind one address (a NAT, or several on one test machine) are
    // still different peers.
    settings.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // A listing is followed by a stream request a moment later; closing the
    // connections to seeds in between (nothing is wanted yet) would make the
    // stream wait for new ones.
    settings.set_bool(lt::settings_pack::close_redundant_connections, false);
    // New peers are dialled and bandwidth handed out once a tick: at the
    // default half second, the metadata and the first piece of a stream
    // would each wait for ticks.
    settings.set_int(lt::settings_pack::tick_interval, 100);
    // The service dials out over TCP: uTP's transport runs in user space and
    // costs a streaming server far more processor time for the same bytes
    // (on loopback it is ten times slower). Peers may still come in by uTP.
    settings.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    // Someone is waiting for the bytes: a peer that failed is tried again
    // after seconds, not minutes (it may have only just come up).
    settings.set_int(lt::settings_pack::min_reconnect_time, 3);
    settings.set_str(lt::settings_pack::user_agent, "zunvo-service");
    settings.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    session_ = std::make_unique<lt::session>(lt::session_params(std::move(settings)));

    LoadKept();
    nextTick_ = Clock::now() + kTickInterval;
    nextResumeSave_ = Clock::now() + kResumeInterval;
    alertThread_ = std::thread([this] { AlertLoop(); });
}

SwarmSession::~SwarmSession() {
    Stop();
    {
        std::unique_lock lock(mutex_);
        for (auto& [hash, torrent] : torrents_) {
            if (torrent->info) {
                SaveResume(*torrent, false);
            }
        }
        changed_.wait_for(lock, kShutdownSaveWait, [this] { return pendingResumeSaves_ <= 0; });
        alertsDone_ = true;
    }
    alertThread_.join();
    // The session's destructor waits for its threads and the trackers' goodbyes.
    session_.reset();
}

bool SwarmSession::IsInfoHash(const std::string& text) {
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

fs::path SwarmSession::CacheFolder(const std::string& infoHash) const {
    return folder_ / "cache" / infoHash;
}

fs::path SwarmSession::ResumeFile(const std::string& infoHash) const {
    return folder_ / "resume" / (infoHash + ".resume");
}

void SwarmSession::Stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

int SwarmSession::ListenPort() const {
    std::lock_guard lock(mutex_);
    return listenPort_;
}

std::uint64_t SwarmSession::CacheBytesInUse() {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& [hash, torrent] : torrents_) {
        total += torrent->reservedBytes;
    }
    return total;
}

void SwarmSession::LoadKept() {
    std::lock_guard lock(mutex_);
    for (const auto& entry : fs::directory_iterator(folder_ / "resume")) {
        const fs::path& path = entry.path();
        std::string hash = path.stem().string();
        if (path.extension() != ".resume" || !IsInfoHash(hash)) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        lt::error_code error;
        lt::bdecode_node node = lt::bdecode(bytes, error);
        lt::add_torrent_params params;
        if (!error) {
            params = lt::read_resume_data(node, error);
        }
        if (error || HashText(params.info_hashes.v1) != hash) {
            // Kept aside rather than deleted: nothing the operator may want is lost.
            std::cerr << "zunvo-service: swarm: unreadable resume data " << path << " set aside\n";
            std::error_code ignored;
            fs::rename(path, fs::path(path).replace_extension(".bad"), ignored);
            continue;
        }
        auto torrent = std::make_shared<Torrent>();
        torrent->infoHash = hash;
        std::int64_t lastStreamed = node.dict_find_int_value(kLastStreamedKey, 0);
        torrent->lastUseWall = lastStreamed;
        torrent->lastUse = Clock::now() - std::chrono::seconds(std::max<std::int64_t>(
                                              0, WallSeconds() - lastStreamed));
        params.save_path = CacheFolder(hash).string();
        params.flags &= ~lt::torrent_flags::auto_managed;
        torrent->paused = static_cast<bool>(params.flags & lt::torrent_flags::paused);
        if (params.ti && params.ti->is_valid()) {
            torrent->info = params.ti;
            torrent->have.assign(static_cast<std::size_t>(params.ti->num_pieces()), false);
            for (int piece = 0; piece < params.ti->num_pieces(); ++piece) {
                torrent->have[piece] = params.have_pieces.size() > piece &&
                                       params.have_pieces.get_bit(lt::piece_index_t(piece));
            }
            // Resume data is saved after the writes are flushed: what it
            // holds is in the files.
            torrent->ResetDiskState(torrent->have);
            for (int file = 0; file < static_cast<int>(params.file_priorities.size()) &&
                               file < params.ti->num_files();
                 ++file) {
                if (params.file_priorities[file] > lt::dont_download) {
                    torrent->selected.insert(file);
                    torrent->reservedBytes += torrent->Reservation(file);
                }
            }
        }
        // Downloading only once a file is chosen, as for a torrent added new.
        if (torrent->selected.empty()) {
            params.flags |= lt::torrent_flags::upload_mode;
        } else {
            params.flags &= ~lt::torrent_flags::upload_mode;
        }
        torrent->handle = session_->add_torrent(std::move(params), error);
        if (error) {
            std::cerr << "zunvo-service: swarm: cannot resume " << hash << ": " << error.message()
                      << "\n";
            continue;
        }
        torrents_[hash] = torrent;
    }
    // Folders left by a torrent removed while the service stopped.
    for (const auto& entry : fs::directory_iterator(folder_ / "cache")) {
        if (!torrents_.count(entry.path().filename().string())) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
    // Limits lowered since the last run.
    std::string ignored;
    int active = 0;
    std::vector<std::shared_ptr<Torrent>> byAge;
    for (auto& [hash, torrent] : torrents_) {
        byAge.push_back(torrent);
    }
    std::sort(byAge.begin(), byAge.end(),
              [](const auto& a, const auto& b) { return a->lastUse > b->lastUse; });
    std::uint64_t inUse = 0;
    for (auto& torrent : byAge) {
        if (inUse + torrent->reservedBytes > config_.cacheBytes) {
            Evict(torrent->infoHash);
            continue;
        }
        inUse += torrent->reservedBytes;
        if (!torrent->paused && ++active > config_.maxTorrents) {
            Safely([&] { torrent->handle.pause(); });
            torrent->paused = true;
        }
    }
    if (!torrents_.empty()) {
        std::cerr << "zunvo-service: swarm: resumed " << torrents_.size() << " torrents, " << inUse
                  << " bytes of cache in use\n";
    }
}

void SwarmSession::AlertLoop() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (alertsDone_) {
                return;
            }
        }
        session_->wait_for_alert(std::chrono::milliseconds(250));
        // Alerts are taken in batches: libtorrent wakes a waiting thread for
        // each alert it posts into an empty queue, and a block alert comes
        // every 16 KiB. Waking this thread per block costs the network
        // thread more than the short delay costs a reader.
        std::this_thread::sleep_for(kAlertBatchDelay);
        std::vector<lt::alert*> alerts;
        session_->pop_alerts(&alerts);
        {
            std::lock_guard lock(mutex_);
            for (lt::alert* alert : alerts) {
                Safely([&] { HandleAlert(alert); });
            }
            if (Clock::now() >= nextTick_) {
                nextTick_ = Clock::now() + kTickInterval;
                Tick();
            }
        }
        changed_.notify_all();
    }
}

void SwarmSession::HandleAlert(lt::alert* alert) {
    auto owner = [this](const lt::torrent_handle& handle) -> Torrent* {
        for (auto& [hash, torrent] : torrents_) {
            if (torrent->handle == handle) {
                return torrent.get();
            }
        }
        return nullptr;
    };
    if (auto* a = lt::alert_cast<lt::piece_finished_alert>(alert)) {
        Torrent* torrent = owner(a->handle);
        int piece = static_cast<int>(a->piece_index);
        if (torrent && piece >= 0 && piece < static_cast<int>(torrent->have.size())) {
            torrent->have[piece] = true;
            torrent->deadlines.erase(piece);
            // A piece a reader is about to need and that cannot be read
            // from its file is read at once, so it is in memory when the
            // reader asks.
            if (torrent->viaSession[piece]) {
                for (const auto& [id, window] : torrent->windows) {
                    if (piece >= window.first && piece <= window.second) {
                        Prefetch(*torrent, piece);
                        break;
                    }
                }
            }
        }
    } else if (auto* a = lt::alert_cast<lt::block_finished_alert>(alert)) {
        if (Torrent* torrent = owner(a->handle); torrent && torrent->info) {
            BlockWritten(*torrent, static_cast<int>(a->piece_index), a->block_index);
        }
    } else if (auto* a = lt::alert_cast<lt::read_piece_alert>(alert)) {
        Torrent* torrent = owner(a->handle);
        int piece = static_cast<int>(a->piece);
        if (!torrent) {
            return;
        }
        torrent->pendingReads.erase(piece);
        if (a->error) {
            // Not readable after all (a restart's check still running, a
            // disk error): the reader asks the session again.
            if (piece >= 0 && piece < static_cast<int>(torrent->have.size())) {
                torrent->have[piece] = false;
            }
            return;
        }
        // The session's own buffer is kept, not copied: the readers copy
        // straight out of it.
        boost::shared_array<char> buffer = a->buffer;
        PieceBytes bytes{std::shared_ptr<const char>(buffer.get(), [buffer](const char*) {}),
                         static_cast<std::size_t>(a->size)};
        torrent->cachedBytes += bytes.size;
        auto& slot = torrent->pieces[piece];
        if (slot.bytes.data) {
            torrent->cachedBytes -= slot.bytes.size;
        }
        slot = {std::move(bytes), ++torrent->useCounter};
        const std::size_t budget =
            std::max<std::size_t>(kPieceCacheBytes, 4 * static_cast<std::size_t>(a->size));
        while (torrent->cachedBytes > budget && torrent->pieces.size() > 1) {
            auto oldest = std::min_element(
                torrent->pieces.begin(), torrent->pieces.end(),
                [](const auto& x, const auto& y) { return x.second.used < y.second.used; });
            torrent->cachedBytes -= oldest->second.bytes.size;
            torrent->pieces.erase(oldest);
        }
    } else if (auto* a = lt::alert_cast<lt::metadata_received_alert>(alert)) {
        Torrent* torrent = owner(a->handle);
        if (!torrent) {
            return;
        }
        torrent->info = a->handle.torrent_file();
        if (torrent->info) {
            torrent->have.assign(static_cast<std::size_t>(torrent->info->num_pieces()), false);
            torrent->ResetDiskState({});
            std::cerr << "zunvo-service: swarm: metadata of " << torrent->infoHash << ": "
                      << torrent->info->num_files() << " files, " << torrent->info->total_size()
                      << " bytes\n";
            // Empty files are made at once: left unwanted, libtorrent fails
            // writing a neighbour's piece aside and stops the torrent.
            const lt::file_storage& files = torrent->info->files();
            int onlyFile = -1;
            int realFiles = 0;
            for (lt::file_index_t index : files.file_range()) {
                if (files.pad_file_at(index)) {
                    continue;
                }
                ++realFiles;
                onlyFile = static_cast<int>(index);
                if (files.file_size(index) == 0) {
                    torrent->handle.file_priority(index, lt::default_priority);
                }
            }
            // A torrent of one file is streamed right after it is listed:
            // its download starts now, while the peers are still unchoking
            // this service, instead of after they choked it for wanting
            // nothing. Without room in the cache it waits for the stream
            // request, which then says why.
            std::string ignored;
            if (realFiles == 1) {
                SelectFile(*torrent, onlyFile, ignored);
            }
            SaveResume(*torrent, false);
        }
    } else if (auto* a = lt::alert_cast<lt::torrent_checked_alert>(alert)) {
        Torrent* torrent = owner(a->handle);
        if (torrent && torrent->info) {
            lt::torrent_status status = a->handle.status(lt::torrent_handle::query_pieces);
            for (int piece = 0; piece < static_cast<int>(torrent->have.size()); ++piece) {
                torrent->have[piece] =
                    status.pieces.size() > piece && status.pieces.get_bit(lt::piece_index_t(piece));
            }
        }
    } else if (auto* a = lt::alert_cast<lt::hash_failed_alert>(alert)) {
        Torrent* torrent = owner(a->handle);
        const int piece = static_cast<int>(a->piece_index);
        if (torrent && torrent->info && piece >= 0 &&
            piece < static_cast<int>(torrent->viaSession.size())) {
            torrent->viaSession[piece] = true;
            torrent->onDisk[piece] = false;
        }
        std::cerr << "zunvo-service: swarm: piece " << static_cast<int>(a->piece_index) << " of "
                  << (torrent ? torrent->infoHash : std::string("?"))
                  << " failed its hash check and is fetched again\n";
    } else if (auto* a = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
        --pendingResumeSaves_;
        Torrent* torrent = owner(a->handle);
        if (!torrent || torrent->removed) {
            return;  // evicted meanwhile: its resume file is gone for good
        }
        lt::entry entry = lt::write_resume_data(a->params);
        entry[kLastStreamedKey] = torrent->lastUseWall;
        std::vector<char> bytes;
        lt::bencode(std::back_inserter(bytes), entry);
        WriteResume(torrent->infoHash, bytes);
    } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
        --pendingResumeSaves_;
    } else if (auto* a = lt::alert_cast<lt::torrent_removed_alert>(alert)) {
        auto it = removing_.find(HashText(a->info_hashes.v1));
        if (it != removing_.end() && !it->second) {
            removing_.erase(it);  // nothing to delete: it is gone now
        }
    } else if (auto* a = lt::alert_cast<lt::torrent_deleted_alert>(alert)) {
        std::string hash = HashText(a->info_hashes.v1);
        std::error_code ignored;
        fs::remove_all(CacheFolder(hash), ignored);
        removing_.erase(hash);
    } else if (auto* a = lt::alert_cast<lt::torrent_delete_failed_alert>(alert)) {
        std::string hash = HashText(a->info_hashes.v1);
        std::error_code ignored;
        fs::remove_all(CacheFolder(hash), ignored);
        removing_.erase(hash);
    } else if (auto* a = lt::alert_cast<lt::listen_succeeded_alert>(alert)) {
        if (a->socket_type == lt::socket_type_t::tcp) {
            listenPort_ = a->port;
            std::cerr << "zunvo-service: swarm listening on " << a->address.to_string() << ":"
                      << a->port << "\n";
        }
    } else if (auto* a = lt::alert_cast<lt::torrent_paused_alert>(alert)) {
        Torrent* torrent = owner(a->handle);
        if (torrent && !torrent->paused && !torrent->removed && !stopping_) {
            // Paused by libtorrent itself, not to make way for another
            // torrent: it still has to download.
            Safely([&] { a->handle.resume(); });
        }
    } else if (auto* a = lt::alert_cast<lt::torrent_error_alert>(alert)) {
        std::cerr << "zunvo-service: swarm: " << alert->message() << "\n";
        if (Torrent* torrent = owner(a->handle)) {
            torrent->failed = true;
        }
    } else if (lt::alert_cast<lt::listen_failed_alert>(alert) ||
               lt::alert_cast<lt::file_error_alert>(alert)) {
        std::cerr << "zunvo-service: swarm: " << alert->message() << "\n";
    }
}

void SwarmSession::Tick() {
    const auto now = Clock::now();
    const bool saveNow = now >= nextResumeSave_;
    if (saveNow) {
        nextResumeSave_ = now + kResumeInterval;
    }
    for (auto& entry : torrents_) {
        const std::shared_ptr<Torrent>& torrent = entry.second;
        bool windowsEnded = false;
        for (auto it = torrent->lingering.begin(); it != torrent->lingering.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            torrent->windows.erase(it->first);
            it = torrent->lingering.erase(it);
            windowsEnded = true;
        }
        if (windowsEnded && !torrent->removed) {
            UpdateDeadlines(*torrent);
        }
        // Peers of the command line are asked again while someone waits:
        // they may have come up after the torrent was added.
        if (!torrent->paused && (torrent->waiters > 0 || torrent->readers > 0)) {
            if (torrent->failed) {
                // Someone waits for it: try again, the cause may have passed.
                torrent->failed = false;
                Safely([&] {
                    torrent->handle.clear_error();
                    torrent->handle.resume();
                });
            }
            ConnectPeers(*torrent);
        }
        if (torrent->info && (saveNow || torrent->lastUseUnsaved)) {
            SaveResume(*torrent, !torrent->lastUseUnsaved);
            torrent->lastUseUnsaved = false;
        }
    }
}

void SwarmSession::ConnectPeers(Torrent& torrent) {
    for (const auto& peer : peers_) {
        Safely([&] {
            torrent.handle.connect_peer(lt::tcp::endpoint(
                lt::make_address(peer.first), static_cast<unsigned short>(peer.second)));
        });
    }
}

void SwarmSession::SaveResume(Torrent& torrent, bool onlyIfModified) {
    lt::resume_data_flags_t flags =
        lt::torrent_handle::save_info_dict | lt::torrent_handle::flush_disk_cache;
    if (onlyIfModified) {
        flags |= lt::torrent_handle::only_if_modified;
    }
    Safely([&] {
        torrent.handle.save_resume_data(flags);
        ++pendingResumeSaves_;
    });
}

void SwarmSession::WriteResume(const std::string& infoHash, const std::vector<char>& bytes) {
    // Written aside and renamed, so a crash never leaves half a file.
    fs::path path = ResumeFile(infoHash);
    fs::path partial = fs::path(path).concat(".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::cerr << "zunvo-service: swarm: cannot write " << partial << "\n";
            return;
        }
    }
    std::error_code error;
    fs::rename(partial, path, error);
    if (error) {
        std::cerr << "zunvo-service: swarm: cannot write " << path << ": " << error.message()
                  << "\n";
    }
}

bool SwarmSession::BeingStreamed(const Torrent& torrent, Clock::time_point now) const {
    return torrent.readers > 0 || torrent.waiters > 0 || now - torrent.lastUse < kStreamGrace;
}

bool SwarmSession::FreeSlot(const Torrent* keep, std::string& refusal) {
    const auto now = Clock::now();
    while (true) {
        int active = 0;
        Torrent* victim = nullptr;
        for (auto& [hash, other] : torrents_) {
            if (other.get() == keep || other->paused) {
                continue;
            }
            ++active;
            if (BeingStreamed(*other, now)) {
                continue;
            }
            if (!victim || other->lastUse < victim->lastUse) {
                victim = other.get();
            }
        }
        if (active < config_.maxTorrents) {
            return true;
        }
        if (!victim) {
            refusal = "同时下载的种子已达上限（" + std::to_string(config_.maxTorrents) +
                      " 个），且都在播放，请稍后再试";
            return false;
        }
        Safely([&] { victim->handle.pause(); });
        victim->paused = true;
        std::cerr << "zunvo-service: swarm: paused " << victim->infoHash
                  << ", the least recently streamed\n";
    }
}

bool SwarmSession::MakeActive(Torrent& torrent, std::string& refusal) {
    if (!torrent.paused) {
        return true;
    }
    if (!FreeSlot(&torrent, refusal)) {
        return false;
    }
    Safely([&] { torrent.handle.resume(); });
    torrent.paused = false;
    ConnectPeers(torrent);
    return true;
}

bool SwarmSession::MakeRoom(std::uint64_t bytes, const Torrent& keep) {
    const auto now = Clock::now();
    while (true) {
        std::uint64_t inUse = 0;
        Torrent* victim = nullptr;
        for (auto& [hash, torrent] : torrents_) {
            inUse += torrent->reservedBytes;
            if (torrent.get() == &keep || torrent->reservedBytes == 0 ||
                BeingStreamed(*torrent, now)) {
                continue;
            }
            if (!victim || torrent->lastUse < victim->lastUse) {
                victim = torrent.get();
            }
        }
        if (inUse + bytes <= config_.cacheBytes) {
            return true;
        }
        if (!victim) {
            return false;
        }
        Evict(victim->infoHash);
    }
}

void SwarmSession::Evict(const std::string& infoHash) {
    auto it = torrents_.find(infoHash);
    if (it == torrents_.end()) {
        return;
    }
    std::shared_ptr<Torrent> torrent = it->second;
    torrent->removed = true;
    torrents_.erase(it);
    removing_[infoHash] = true;
    std::error_code ignored;
    fs::remove(ResumeFile(infoHash), ignored);
    Safely([&] {
        session_->remove_torrent(torrent->handle,
                                 lt::session::delete_files | lt::session::delete_partfile);
    });
    std::cerr << "zunvo-service: swarm: removed " << infoHash << " (" << torrent->reservedBytes
              << " bytes) from the cache, the least recently streamed\n";
    changed_.notify_all();
}

bool SwarmSession::SelectFile(Torrent& torrent, int index, std::string& refusal) {
    if (torrent.selected.count(index)) {
        return true;
    }
    std::uint64_t bytes = torrent.Reservation(index);
    if (bytes > config_.cacheBytes) {
        refusal = "这个文件比服务的缓存还大";
        return false;
    }
    if (!MakeRoom(bytes, torrent)) {
        refusal = "缓存已满，正在播放的影片占满了缓存，请稍后再试";
        return false;
    }
    torrent.selected.insert(index);
    torrent.reservedBytes += bytes;
    if (bytes > 0) {
        for (int piece = torrent.FirstPiece(index); piece <= torrent.LastPiece(index); ++piece) {
            if (torrent.have[piece]) {
                torrent.setAside.insert(piece);
            }
        }
    }
    Safely([&] {
        torrent.handle.file_priority(lt::file_index_t(index), lt::default_priority);
        torrent.handle.set_flags(lt::torrent_flags::sequential_download);
        torrent.handle.unset_flags(lt::torrent_flags::upload_mode);
        // A player's first read is the head of the file: it is wanted now.
        const int first =
            static_cast<int>(torrent.info->map_file(lt::file_index_t(index), 0, 0).piece);
        if (bytes > 0 && !torrent.have[first]) {
            torrent.handle.set_piece_deadline(lt::piece_index_t(first), 0);
            torrent.deadlines.insert(first);
        }
    });
    return true;
}

std::shared_ptr<SwarmSession::Torrent> SwarmSession::AddByHash(const std::string& infoHash,
                                                               std::string& refusal) {
    auto torrent = std::make_shared<Torrent>();
    torrent->infoHash = infoHash;
    if (!FreeSlot(nullptr, refusal)) {
        return nullptr;
    }
    lt::add_torrent_params params;
    params.info_hashes.v1 = HashFromText(infoHash);
    params.save_path = CacheFolder(infoHash).string();
    // Nothing is downloaded until a file is asked for: a listing only
    // needs the metadata.
    params.flags |= lt::torrent_flags::default_dont_download;
    // Upload mode until a file is chosen: the peers are never told this
    // service wants something and then that it does not (the torrent wants
    // nothing for a moment after its metadata comes). Such a round ends
    // libtorrent's slow start with a peer, and the stream then begins with
    // two requests in flight until the next rate estimate, a second later.
    params.flags |= lt::torrent_flags::upload_mode;
    params.flags &= ~lt::torrent_flags::auto_managed;
    // Added paused and resumed at once: resuming dials the known peers
    // straight away, where a torrent added running waits for the session's
    // once-a-second round of new connections.
    params.flags |= lt::torrent_flags::paused;
    params.trackers = config_.trackers;
    // Given with the torrent, the peers are dialled when it resumes.
    for (const auto& [address, port] : peers_) {
        params.peers.emplace_back(lt::make_address(address), static_cast<unsigned short>(port));
    }
    lt::error_code error;
    torrent->handle = session_->add_torrent(std::move(params), error);
    if (error) {
        refusal = "无法加入这个种子：" + error.message();
        return nullptr;
    }
    Safely([&] { torrent->handle.resume(); });
    torrent->Touch();
    torrents_[infoHash] = torrent;
    return torrent;
}

SwarmAnswer SwarmSession::Listing(const Torrent& torrent) const {
    SwarmAnswer answer;
    answer.result = SwarmAnswer::Result::kListed;
    const lt::file_storage& files = torrent.info->files();
    answer.files.reserve(static_cast<std::size_t>(files.num_files()));
    for (lt::file_index_t index : files.file_range()) {
        SwarmFile file;
        file.index = static_cast<int>(index);
        file.isPad = files.pad_file_at(index);
        if (file.isPad) {
            continue;
        }
        file.pathInTorrent = PathBelowTorrentFolder(files.file_path(index));
        file.size = files.file_size(index);
        answer.files.push_back(std::move(file));
    }
    return answer;
}

SwarmAnswer SwarmSession::List(const std::string& infoHash) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + config_.metadataTimeout;
    SwarmAnswer answer;
    // The same torrent evicted a moment ago: its files must be gone before
    // it is added again into the same folder.
    if (!changed_.wait_until(lock, deadline,
                             [&] { return stopping_ || !removing_.count(infoHash); }) ||
        stopping_) {
        return answer;
    }
    std::shared_ptr<Torrent> torrent;
    if (auto it = torrents_.find(infoHash); it != torrents_.end()) {
        torrent = it->second;
    } else {
        torrent = AddByHash(infoHash, answer.info);
        if (!torrent) {
            answer.result = SwarmAnswer::Result::kRefused;
            return answer;
        }
    }
    torrent->Touch();
    if (!torrent->info) {
        ++torrent->waiters;
        changed_.wait_until(lock, deadline,
                            [&] { return stopping_ || torrent->removed || torrent->info; });
        --torrent->waiters;
        if (!torrent->info) {
            if (torrent->waiters == 0 && !torrent->removed && !stopping_) {
                // Nobody else waits: the torrent goes, so an unknown hash
                // does not hold a download place.
                torrent->removed = true;
                torrents_.erase(infoHash);
                removing_[infoHash] = false;
                Safely([&] { session_->remove_torrent(torrent->handle); });
                std::cerr << "zunvo-service: swarm: no metadata for " << infoHash << " within "
                          << config_.metadataTimeout.count() << " s\n";
            }
            answer.info = "在 " + std::to_string(config_.metadataTimeout.count()) +
                          " 秒内没有从网络取得这个种子的信息";
            return answer;
        }
    }
    return Listing(*torrent);
}

SwarmAnswer SwarmSession::PrepareStream(const std::string& infoHash, int index) {
    SwarmAnswer answer = List(infoHash);
    if (answer.result != SwarmAnswer::Result::kListed) {
        return answer;
    }
    std::lock_guard lock(mutex_);
    auto it = torrents_.find(infoHash);
    if (it == torrents_.end() || !it->second->info) {
        return SwarmAnswer{};
    }
    Torrent& torrent = *it->second;
    auto found = std::find_if(answer.files.begin(), answer.files.end(),
                              [index](const SwarmFile& file) { return file.index == index; });
    if (found == answer.files.end()) {
        return SwarmAnswer{SwarmAnswer::Result::kNotFound, {}, "没有这个文件"};
    }
    SwarmFile file = *found;
    answer.files = {file};
    if (!SelectFile(torrent, index, answer.info)) {
        answer.result = SwarmAnswer::Result::kRefused;
        answer.files.clear();
        return answer;
    }
    if (!MakeActive(torrent, answer.info)) {
        answer.result = SwarmAnswer::Result::kRefused;
        answer.files.clear();
        return answer;
    }
    torrent.Touch();
    return answer;
}

std::shared_ptr<SwarmReader> SwarmSession::OpenReader(const std::string& infoHash, int index,
                                                      SwarmAnswer& answer) {
    answer = PrepareStream(infoHash, index);
    if (answer.result != SwarmAnswer::Result::kListed) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto it = torrents_.find(infoHash);
    if (stopping_ || it == torrents_.end() || !it->second->info) {
        answer = SwarmAnswer{};
        return nullptr;
    }
    ++it->second->readers;
    it->second->Touch();
    return std::shared_ptr<SwarmReader>(new SwarmReader(*this, it->second, nextReaderId_++, index));
}

std::optional<SwarmSession::CompleteFile> SwarmSession::FindCompleteFile(
    const std::string& infoHash, int index) {
    std::unique_lock lock(mutex_);
    auto it = torrents_.find(infoHash);
    if (stopping_ || it == torrents_.end() || removing_.count(infoHash)) {
        return std::nullopt;
    }
    std::shared_ptr<Torrent> held = it->second;
    Torrent& torrent = *held;
    if (torrent.removed || !torrent.info || index < 0 || index >= torrent.info->num_files() ||
        !torrent.selected.count(index)) {
        return std::nullopt;
    }
    const lt::file_storage& files = torrent.info->files();
    const lt::file_index_t file(index);
    const std::int64_t size = files.file_size(file);
    if (size <= 0 || files.pad_file_at(file)) {
        return std::nullopt;
    }
    const int first = torrent.FirstPiece(index);
    const int last = torrent.LastPiece(index);
    if (first < 0 || last >= static_cast<int>(torrent.have.size()) ||
        last >= static_cast<int>(torrent.onDisk.size())) {
        return std::nullopt;
    }
    for (int piece = first; piece <= last; ++piece) {
        if (!torrent.VerifiedInFile(piece)) {
            return std::nullopt;
        }
    }
    lt::torrent_handle handle = torrent.handle;
    CompleteFile complete{CacheFolder(infoHash) / files.file_path(file), size};
    lock.unlock();
    const bool chosen = ChosenOnDisk(handle, index);
    lock.lock();
    if (!chosen || stopping_ || torrent.removed) {
        return std::nullopt;
    }
    torrent.Touch();
    torrent.lastUseUnsaved = true;
    return complete;
}

void SwarmSession::UpdateDeadlines(Torrent& torrent) {
    // The pieces every reader's window wants, each with its distance from
    // the nearest reader.
    std::map<int, int> wanted;
    for (const auto& [id, window] : torrent.windows) {
        for (int piece = window.first; piece <= window.second; ++piece) {
            if (torrent.have[piece]) {
                continue;
            }
            int distance = piece - window.first;
            auto [it, added] = wanted.emplace(piece, distance);
            if (!added) {
                it->second = std::min(it->second, distance);
            }
        }
    }
    Safely([&] {
        for (auto it = torrent.deadlines.begin(); it != torrent.deadlines.end();) {
            if (wanted.count(*it)) {
                ++it;
                continue;
            }
            // Left behind by a seek: back to the plain order of the file.
            torrent.handle.reset_piece_deadline(lt::piece_index_t(*it));
            if (!torrent.have[*it]) {
                torrent.handle.piece_priority(lt::piece_index_t(*it), lt::default_priority);
            }
            it = torrent.deadlines.erase(it);
        }
        for (const auto& [piece, distance] : wanted) {
            if (distance == 0 || !torrent.deadlines.count(piece)) {
                torrent.handle.set_piece_deadline(lt::piece_index_t(piece),
                                                  distance * kDeadlineStepMs);
                torrent.deadlines.insert(piece);
            }
        }
    });
}

void SwarmSession::BlockWritten(Torrent& torrent, int piece, int block) {
    if (piece < 0 || piece >= static_cast<int>(torrent.onDisk.size()) || block < 0 ||
        block >= torrent.BlocksInPiece(piece)) {
        return;
    }
    const std::size_t bit =
        static_cast<std::size_t>(piece) * static_cast<std::size_t>(torrent.BlocksPerPiece()) +
        static_cast<std::size_t>(block);
    if (torrent.blockWritten[bit]) {
        return;
    }
    torrent.blockWritten[bit] = true;
    if (++torrent.blocksWrittenInPiece[piece] == torrent.BlocksInPiece(piece) &&
        !torrent.viaSession[piece]) {
        torrent.onDisk[piece] = true;
        torrent.waitingForWrites.erase(piece);
    }
}

SwarmSession::PieceReady SwarmSession::WaitForPiece(std::unique_lock<std::mutex>& lock,
                                                    Torrent& torrent, int piece,
                                                    Clock::time_point deadline) {
    while (true) {
        if (stopping_ || torrent.removed) {
            return {};
        }
        const bool setAside = torrent.setAside.count(piece) > 0;
        if (torrent.VerifiedInFile(piece) && !setAside) {
            return {true, {}};
        }
        if (auto it = torrent.pieces.find(piece); it != torrent.pieces.end()) {
            it->second.used = ++torrent.useCounter;
            return {false, it->second.bytes};
        }
        const auto now = Clock::now();
        auto wakeUp = std::min(deadline, now + kWaitSlice);
        if (torrent.have[piece]) {
            // Read from the file once its last writes are done, unless none
            // of its writes were seen (it was checked from disk, or the
            // alerts were lost) or it is read through the session anyway.
            bool bySession =
                torrent.viaSession[piece] || setAside || torrent.blocksWrittenInPiece[piece] == 0;
            if (!bySession) {
                auto waiting = torrent.waitingForWrites.emplace(piece, now).first;
                bySession = now - waiting->second >= kWriteGrace;
                wakeUp = std::min(wakeUp, waiting->second + kWriteGrace);
            }
            auto pending = torrent.pendingReads.find(piece);
            if (bySession &&
                (pending == torrent.pendingReads.end() || now - pending->second > kReadRetry)) {
                torrent.pendingReads[piece] = now;
                Safely([&] { torrent.handle.read_piece(lt::piece_index_t(piece)); });
            }
        }
        if (now >= deadline) {
            return {};
        }
        if (changed_.wait_until(lock, wakeUp) == std::cv_status::timeout && !torrent.have[piece] &&
            !torrent.removed) {
            // Alerts are dropped when their queue overflows: ask the session.
            lt::torrent_handle handle = torrent.handle;
            bool had = false;
            lock.unlock();
            Safely([&] { had = handle.have_piece(lt::piece_index_t(piece)); });
            lock.lock();
            if (had && !torrent.removed) {
                torrent.have[piece] = true;
            }
        }
    }
}

void SwarmSession::Prefetch(Torrent& torrent, int piece) {
    if (piece < static_cast<int>(torrent.have.size()) && torrent.have[piece] &&
        !torrent.pieces.count(piece) && !torrent.pendingReads.count(piece)) {
        torrent.pendingReads[piece] = Clock::now();
        Safely([&] { torrent.handle.read_piece(lt::piece_index_t(piece)); });
    }
}

SwarmReader::SwarmReader(SwarmSession& session, std::shared_ptr<SwarmSession::Torrent> torrent,
                         int id, int fileIndex)
    : session_(session), torrent_(std::move(torrent)), id_(id), fileIndex_(fileIndex) {
    const lt::file_storage& files = torrent_->info->files();
    fileOffset_ = files.file_offset(lt::file_index_t(fileIndex));
    size_ = files.file_size(lt::file_index_t(fileIndex));
    name_ = files.file_name(lt::file_index_t(fileIndex)).to_string();
    path_ = session_.CacheFolder(torrent_->infoHash) / files.file_path(lt::file_index_t(fileIndex));
}

SwarmReader::~SwarmReader() {
    if (fd_ >= 0) {
        close(fd_);
    }
    std::lock_guard lock(session_.mutex_);
    --torrent_->readers;
    torrent_->Touch();
    if (torrent_->removed) {
        torrent_->windows.erase(id_);
    } else if (torrent_->windows.count(id_)) {
        torrent_->lingering[id_] = SwarmSession::Clock::now() + kWindowLinger;
    }
    // When it was last streamed goes into the resume data at the next tick:
    // a player seeking closes and opens connections by the dozen.
    torrent_->lastUseUnsaved = true;
    if (torrent_->readers == 0) {
        // Nobody reads: the pieces kept for readers go back.
        torrent_->pieces.clear();
        torrent_->cachedBytes = 0;
    }
}

SwarmReader::Bytes SwarmReader::Read(std::int64_t offset, std::size_t max) {
    if (offset < 0 || offset >= size_ || max == 0) {
        return {};
    }
    SwarmSession::Torrent& torrent = *torrent_;
    std::unique_lock lock(session_.mutex_);
    if (session_.stopping_ || torrent.removed) {
        return {};
    }
    const std::int64_t pieceLength = torrent.info->piece_length();
    const std::int64_t at = fileOffset_ + offset;
    const int piece = static_cast<int>(at / pieceLength);
    const int last = torrent.LastPiece(fileIndex_);
    FollowFrom(piece);
    while (true) {
        SwarmSession::PieceReady ready = session_.WaitForPiece(
            lock, torrent, piece, SwarmSession::Clock::now() + SwarmSession::kReadTimeout);
        const std::size_t inPiece = static_cast<std::size_t>(at - piece * pieceLength);
        if (ready.onDisk) {
            lock.unlock();
            // Straight from the file, in the reader's own thread: no copy
            // through the session's network thread.
            const std::size_t count = std::min<std::size_t>(
                {max, kFileReadBytes,
                 static_cast<std::size_t>(torrent.info->piece_size(lt::piece_index_t(piece))) -
                     inPiece,
                 static_cast<std::size_t>(size_ - offset)});
            if (Bytes bytes = ReadFile(offset, count); bytes.size == count) {
                return bytes;
            }
            // The file is not as the session said (removed by hand, say):
            // the session reads the piece from now on.
            lock.lock();
            torrent.viaSession[piece] = true;
            torrent.onDisk[piece] = false;
            continue;
        }
        if (!ready.bytes.data) {
            return {};
        }
        for (int next = piece + 1; next <= std::min(last, piece + 2); ++next) {
            if (torrent.viaSession[next]) {
                session_.Prefetch(torrent, next);
            }
        }
        lock.unlock();
        if (inPiece >= ready.bytes.size) {
            return {};
        }
        std::size_t count = std::min<std::size_t>(
            {max, ready.bytes.size - inPiece, static_cast<std::size_t>(size_ - offset)});
        return Bytes{ready.bytes.data, ready.bytes.data.get() + inPiece, count};
    }
}

void SwarmReader::FollowFrom(int piece) {
    SwarmSession::Torrent& torrent = *torrent_;
    const std::int64_t pieceLength = torrent.info->piece_length();
    const int windowPieces = static_cast<int>(std::clamp<std::int64_t>(
        (kReadAheadBytes + pieceLength - 1) / pieceLength, kMinWindowPieces, kMaxWindowPieces));
    auto window =
        std::make_pair(piece, std::min(torrent.LastPiece(fileIndex_), piece + windowPieces - 1));
    bool replaced = !torrent.lingering.empty();
    for (const auto& gone : torrent.lingering) {
        torrent.windows.erase(gone.first);
    }
    torrent.lingering.clear();
    auto current = torrent.windows.find(id_);
    if (replaced || current == torrent.windows.end() || current->second != window) {
        torrent.windows[id_] = window;
        session_.UpdateDeadlines(torrent);
    }
    torrent.Touch();
}

SwarmReader::InFile SwarmReader::AwaitInFile(std::int64_t offset, std::int64_t count,
                                             std::chrono::milliseconds wait) {
    if (offset < 0 || count <= 0 || offset >= size_) {
        return InFile::kOnlyThroughSession;
    }
    const auto deadline = SwarmSession::Clock::now() + wait;
    SwarmSession::Torrent& torrent = *torrent_;
    std::unique_lock lock(session_.mutex_);
    const std::int64_t pieceLength = torrent.info->piece_length();
    const int first = static_cast<int>((fileOffset_ + offset) / pieceLength);
    const int last =
        static_cast<int>((fileOffset_ + std::min(offset + count, size_) - 1) / pieceLength);
    if (!session_.stopping_ && !torrent.removed) {
        FollowFrom(first);
    }
    while (true) {
        if (session_.stopping_ || torrent.removed) {
            return InFile::kNotYet;
        }
        bool whole = true;
        for (int piece = first; piece <= last && whole; ++piece) {
            if (torrent.viaSession[piece]) {
                return InFile::kOnlyThroughSession;
            }
            whole = torrent.VerifiedInFile(piece);
        }
        if (whole) {
            break;
        }
        const auto now = SwarmSession::Clock::now();
        if (now >= deadline) {
            return InFile::kNotYet;
        }
        session_.changed_.wait_until(lock, std::min(deadline, now + kWaitSlice));
    }
    // Until the file's share of pieces set aside is in it, the session
    // reads them.
    lt::torrent_handle handle = torrent.handle;
    lock.unlock();
    return ChosenOnDisk(handle, fileIndex_) ? InFile::kInFile : InFile::kOnlyThroughSession;
}

SwarmReader::Bytes SwarmReader::ReadFile(std::int64_t offset, std::size_t count) {
    if (fd_ < 0) {
        fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            return {};
        }
    }
    // The last buffer handed out may still be on its way to the connection.
    if (!buffer_ || buffer_.use_count() > 1) {
        buffer_ = std::shared_ptr<char[]>(new char[kFileReadBytes]);
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = pread(fd_, buffer_.get() + done, count - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return {};
        }
        done += static_cast<std::size_t>(got);
    }
    return Bytes{std::shared_ptr<const char>(buffer_, buffer_.get()), buffer_.get(), count};
}

}  // namespace zunvo::service

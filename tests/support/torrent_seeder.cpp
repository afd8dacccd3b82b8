#include "torrent_seeder.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "test_env.h"

namespace zunvo::test {

namespace fs = std::filesystem;

std::string PseudoRandomBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    std::size_t i = 0;
    while (i < size) {
        // xorshift64*: fast, and no run of bytes repeats, so a misplaced
        // range shows.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        std::uint64_t word = state * 0x2545F4914F6CDD1Dull;
        for (int b = 0; b < 8 && i < size; ++b, ++i) {
            bytes[i] = static_cast<char>(word >> (8 * b));
        }
    }
    return bytes;
}

struct TorrentSeeder::State {
    fs::path folder;
    std::vector<fs::path> sources;  // the true bytes of every file
    std::shared_ptr<lt::torrent_info> info;
    std::unique_ptr<lt::session> session;
    lt::add_torrent_params params;
    bool seeded = false;
    std::thread alerts;
    std::atomic<bool> done{false};
    mutable std::mutex mutex;
    std::vector<int> order;
    std::set<int> uploaded;
};

namespace {
// A hard link where it can (a large file is not copied), a copy when the
// bytes are to be spoiled or the link cannot be made.
void PlaceBytes(const fs::path& from, const fs::path& to, bool mayLink) {
    fs::create_directories(to.parent_path());
    std::error_code error;
    if (mayLink) {
        fs::create_hard_link(from, to, error);
        if (!error) {
            return;
        }
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string HashText(const lt::sha1_hash& hash) {
    std::ostringstream out;
    out << hash;
    return out.str();
}
}  // namespace

TorrentSeeder::TorrentSeeder(const SeedTorrent& torrent, const Options& options)
    : state_(std::make_unique<State>()), pieceSize_(torrent.pieceSize) {
    std::string pattern = (fs::temp_directory_path() / "zunvo-seeder-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    State& state = *state_;
    state.folder = pattern;

    // The true bytes first, one file each, in torrent order.
    for (std::size_t i = 0; i < torrent.files.size(); ++i) {
        const SeedFile& file = torrent.files[i];
        if (!file.source.empty()) {
            state.sources.push_back(file.source);
            continue;
        }
        fs::path staged = state.folder / "true" / std::to_string(i);
        fs::create_directories(staged.parent_path());
        std::ofstream out(staged, std::ios::binary);
        const std::size_t kBlock = 4 << 20;
        for (std::int64_t written = 0; written < file.size;) {
            std::size_t count = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(kBlock), file.size - written));
            // Each block seeded apart, so a large file is written without
            // holding it in memory.
            out << PseudoRandomBytes(
                count,
                static_cast<std::uint32_t>(i * 7919 + static_cast<std::size_t>(written / kBlock)));
            written += static_cast<std::int64_t>(count);
        }
        state.sources.push_back(staged);
    }

    // Piece hashes over the files laid end to end.
    std::string pieces;
    std::vector<std::int64_t> sizes;
    {
        lt::hasher hasher;
        std::int64_t inPiece = 0;
        std::vector<char> buffer(1 << 20);
        for (const fs::path& source : state.sources) {
            sizes.push_back(static_cast<std::int64_t>(fs::file_size(source)));
            std::ifstream in(source, std::ios::binary);
            while (in) {
                std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
                    static_cast<std::int64_t>(buffer.size()), torrent.pieceSize - inPiece));
                in.read(buffer.data(), static_cast<std::streamsize>(want));
                std::streamsize got = in.gcount();
                if (got <= 0) {
                    break;
                }
                hasher.update(buffer.data(), static_cast<int>(got));
                inPiece += got;
                if (inPiece == torrent.pieceSize) {
                    lt::sha1_hash digest = hasher.final();
                    pieces.append(digest.data(), digest.size());
                    hasher.reset();
                    inPiece = 0;
                }
            }
        }
        if (inPiece > 0) {
            lt::sha1_hash digest = hasher.final();
            pieces.append(digest.data(), digest.size());
        }
    }

    lt::entry info(lt::entry::dictionary_t);
    info["name"] = torrent.name;
    info["piece length"] = torrent.pieceSize;
    info["pieces"] = pieces;
    if (torrent.singleFile && torrent.files.size() == 1) {
        info["length"] = sizes.front();
    } else {
        lt::entry::list_type files;
        for (std::size_t i = 0; i < torrent.files.size(); ++i) {
            lt::entry file(lt::entry::dictionary_t);
            file["length"] = sizes[i];
            lt::entry::list_type path;
            for (const std::string& element : torrent.files[i].path) {
                path.emplace_back(element);
            }
            file["path"] = path;
            files.push_back(file);
        }
        info["files"] = files;
    }
    lt::entry root(lt::entry::dictionary_t);
    root["info"] = info;
    root["created by"] = "zunvo test seeder";
    lt::bencode(std::back_inserter(torrentBytes_), root);
    state.info = std::make_shared<lt::torrent_info>(torrentBytes_, lt::from_span);
    infoHash_ = HashText(state.info->info_hashes().v1);
    numPieces_ = state.info->num_pieces();

    // The data where the seeder's libtorrent looks for it, then the corrupt
    // pieces spoiled in place.
    const lt::file_storage& storage = state.info->files();
    for (lt::file_index_t index : storage.file_range()) {
        fs::path target = state.folder / "data" / storage.file_path(index);
        PlaceBytes(state.sources[static_cast<std::size_t>(static_cast<int>(index))], target,
                   options.corruptPieces.empty());
    }
    for (int piece : options.corruptPieces) {
        for (const lt::file_slice& slice : state.info->map_block(
                 lt::piece_index_t(piece), 0, state.info->piece_size(lt::piece_index_t(piece)))) {
            fs::path target = state.folder / "data" / storage.file_path(slice.file_index);
            std::fstream file(target, std::ios::binary | std::ios::in | std::ios::out);
            std::string bytes(static_cast<std::size_t>(slice.size), '\0');
            file.seekg(slice.offset);
            file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            for (char& byte : bytes) {
                byte = static_cast<char>(~byte);
            }
            file.seekp(slice.offset);
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    lt::settings_pack settings;
    settings.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    settings.set_bool(lt::settings_pack::enable_dht, false);
    settings.set_bool(lt::settings_pack::enable_lsd, false);
    settings.set_bool(lt::settings_pack::enable_upnp, false);
    settings.set_bool(lt::settings_pack::enable_natpmp, false);
    settings.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    settings.set_int(lt::settings_pack::alert_mask,
                     lt::alert_category::upload | lt::alert_category::error);
    settings.set_int(lt::settings_pack::alert_queue_size, 100000);
    settings.set_int(lt::settings_pack::upload_rate_limit, static_cast<int>(options.uploadLimit));
    state.session = std::make_unique<lt::session>(lt::session_params(std::move(settings)));
    if (options.uploadLimit > 0) {
        // Loopback peers count against the upload limit like any other.
        lt::ip_filter classes;
        const std::uint32_t global =
            1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
        classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
        state.session->set_peer_class_filter(classes);
    }

    state.params.ti = state.info;
    state.params.save_path = (state.folder / "data").string();
    // Every piece is declared present and trusted unchecked: that is what
    // lets a corrupt piece go out.
    state.params.have_pieces.resize(numPieces_, true);
    state.params.flags |= lt::torrent_flags::no_verify_files;
    state.params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);

    if (!PollUntil([&] { return (port_ = state.session->listen_port()) != 0; },
                   std::chrono::seconds(10))) {
        throw std::runtime_error("the seeder could not listen on 127.0.0.1");
    }
    state.alerts = std::thread([&state] {
        while (!state.done) {
            state.session->wait_for_alert(std::chrono::milliseconds(100));
            std::vector<lt::alert*> alerts;
            state.session->pop_alerts(&alerts);
            std::lock_guard lock(state.mutex);
            for (lt::alert* alert : alerts) {
                if (auto* a = lt::alert_cast<lt::block_uploaded_alert>(alert)) {
                    int piece = static_cast<int>(a->piece_index);
                    if (state.uploaded.insert(piece).second) {
                        state.order.push_back(piece);
                    }
                }
            }
        }
    });
    if (options.seedNow) {
        Seed();
    }
}

TorrentSeeder::~TorrentSeeder() {
    state_->done = true;
    if (state_->alerts.joinable()) {
        state_->alerts.join();
    }
    state_->session.reset();
    std::error_code ignored;
    fs::remove_all(state_->folder, ignored);
}

void TorrentSeeder::Seed() {
    if (state_->seeded) {
        return;
    }
    state_->session->add_torrent(state_->params);
    state_->seeded = true;
}

std::vector<std::string> TorrentSeeder::StoredPaths() const {
    std::vector<std::string> paths;
    const lt::file_storage& storage = state_->info->files();
    for (lt::file_index_t index : storage.file_range()) {
        paths.push_back(storage.file_path(index));
    }
    return paths;
}

std::string TorrentSeeder::FileBytes(int index) const {
    std::ifstream in(state_->sources.at(static_cast<std::size_t>(index)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::int64_t TorrentSeeder::FileOffset(int index) const {
    return state_->info->files().file_offset(lt::file_index_t(index));
}

std::vector<int> TorrentSeeder::UploadOrder() const {
    std::lock_guard lock(state_->mutex);
    return state_->order;
}

bool TorrentSeeder::Uploaded(int piece) const {
    std::lock_guard lock(state_->mutex);
    return state_->uploaded.count(piece) > 0;
}

}  // namespace zunvo::test

#include "service/library_indexer.h"

#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "service/url_codec.h"

namespace zunvo::service {

namespace fs = std::filesystem;

namespace {
bool IsHidden(const fs::path& path) {
    std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Calls visit with every regular file below folder, skipping hidden files
// and not descending into hidden folders.
void ForEachVisibleFile(const fs::path& folder, const std::function<void(const fs::path&)>& visit) {
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        if (IsHidden(it->path())) {
            if (it->is_directory()) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (it->is_regular_file()) {
            visit(it->path());
        }
    }
}

std::string NowText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Names, sizes and modification times of everything a library item holds:
// when these are unchanged, the torrent made earlier still matches.
std::string Signature(const fs::path& item) {
    std::vector<std::string> lines;
    auto describe = [&lines, &item](const fs::path& file) {
        std::error_code error;
        auto size = fs::file_size(file, error);
        auto time = fs::last_write_time(file, error).time_since_epoch().count();
        lines.push_back(fs::relative(file, item.parent_path()).string() + "|" +
                        std::to_string(size) + "|" + std::to_string(time));
    };
    if (fs::is_directory(item)) {
        ForEachVisibleFile(item, describe);
    } else {
        describe(item);
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const auto& line : lines) {
        joined += line + "\n";
    }
    return joined;
}

std::string HashText(const lt::sha1_hash& hash) {
    std::ostringstream out;
    out << hash;
    return out.str();
}
}  // namespace

bool LibraryIndexer::IsMediaFile(const fs::path& path) {
    static const std::set<std::string> kExtensions = {
        ".mp4", ".mkv", ".avi", ".webm", ".mov", ".flv", ".ts",  ".m4v", ".rmvb",
        ".rm",  ".wmv", ".mpg", ".mpeg", ".3gp", ".ogv", ".mp3", ".m4a", ".flac"};
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kExtensions.count(extension) > 0;
}

std::string FileSha1(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    sha1_ctx ctx;
    sha1_init(&ctx);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha1_update(&ctx, static_cast<std::size_t>(in.gcount()),
                    reinterpret_cast<const std::uint8_t*>(buffer.data()));
    }
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
    sha1_digest(&ctx, digest.size(), digest.data());
    return HexText(digest.data(), digest.size());
}

LibraryIndexer::LibraryIndexer(Store& store, fs::path library, fs::path torrentDir)
    : store_(store), library_(std::move(library)), torrentDir_(std::move(torrentDir)) {}

LibraryIndexer::Result LibraryIndexer::Run() {
    Result result;
    fs::create_directories(torrentDir_);
    std::set<std::string> seen;
    std::vector<fs::path> items;
    if (!library_.empty() && fs::is_directory(library_)) {
        for (const auto& entry : fs::directory_iterator(library_)) {
            if (IsHidden(entry.path())) {
                continue;
            }
            if (entry.is_directory() || (entry.is_regular_file() && IsMediaFile(entry.path()))) {
                items.push_back(entry.path());
            }
        }
    }
    std::sort(items.begin(), items.end());
    for (const fs::path& item : items) {
        std::string libraryPath = item.filename().string();
        seen.insert(libraryPath);
        std::string signature = Signature(item);
        if (signature.empty()) {
            continue;  // an empty folder makes no torrent
        }
        auto known = store_.FindTorrentByPath(libraryPath);
        if (known && known->signature == signature && fs::exists(known->torrentFile)) {
            ++result.kept;
            continue;
        }
        if (known) {
            store_.RemoveTorrent(known->infoHash);
            std::error_code ignored;
            fs::remove(known->torrentFile, ignored);
        }
        try {
            IndexItem(item, signature);
            ++result.made;
        } catch (const std::exception& error) {
            std::cerr << "zunvo-service: cannot make a torrent of " << item << ": " << error.what()
                      << "\n";
        }
    }
    for (const TorrentRecord& torrent : store_.AllTorrents()) {
        if (!seen.count(torrent.libraryPath)) {
            store_.RemoveTorrent(torrent.infoHash);
            std::error_code ignored;
            fs::remove(torrent.torrentFile, ignored);
            ++result.removed;
        }
    }
    return result;
}

void LibraryIndexer::IndexItem(const fs::path& item, const std::string& signature) {
    // Files go into the torrent in name order, so the file indexes do not
    // depend on the order the file system happens to list them in.
    std::vector<fs::path> paths;
    if (fs::is_directory(item)) {
        ForEachVisibleFile(item, [&paths, &item](const fs::path& file) {
            paths.push_back(fs::relative(file, item.parent_path()));
        });
    } else {
        paths.push_back(item.filename());
    }
    std::sort(paths.begin(), paths.end());
    lt::file_storage storage;
    for (const fs::path& path : paths) {
        storage.add_file(path.generic_string(),
                         static_cast<std::int64_t>(fs::file_size(item.parent_path() / path)));
    }
    if (storage.num_files() == 0) {
        return;
    }
    lt::create_torrent creator(storage, 0, lt::create_torrent::v1_only);
    creator.set_creator("zunvo-service");
    lt::set_piece_hashes(creator, item.parent_path().string());
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), creator.generate());

    lt::torrent_info info(bytes, lt::from_span);
    TorrentRecord record;
    record.infoHash = HashText(info.info_hashes().v1);
    record.libraryPath = item.filename().string();
    record.name = info.name();
    record.signature = signature;
    record.torrentFile = (torrentDir_ / (record.infoHash + ".torrent")).string();
    {
        std::ofstream out(record.torrentFile, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + record.torrentFile);
        }
    }

    const lt::file_storage& files = info.files();
    const bool single = files.num_files() == 1 && !fs::is_directory(item);
    std::vector<TorrentFile> torrentFiles;
    std::vector<Film> films;
    const std::string addTime = NowText();
    for (lt::file_index_t index : files.file_range()) {
        TorrentFile file;
        file.index = static_cast<int>(index);
        file.size = files.file_size(index);
        file.isPad = files.pad_file_at(index);
        // file_path holds the torrent's own folder first; the listing shows
        // the path below it.
        fs::path path = files.file_path(index);
        file.libraryPath = path.generic_string();
        fs::path inner;
        for (auto part = std::next(path.begin()); part != path.end(); ++part) {
            inner /= *part;
        }
        file.pathInTorrent = single ? path.generic_string() : inner.generic_string();
        torrentFiles.push_back(file);
        if (file.isPad || !IsMediaFile(path)) {
            continue;
        }
        Film film;
        film.size = file.size;
        film.addTime = addTime;
        film.sha1 = FileSha1(library_ / path);
        film.torrentHash = record.infoHash;
        film.fileIndex = file.index;
        film.name = single ? path.stem().string()
                           : record.name + " " + fs::path(file.pathInTorrent).stem().string();
        films.push_back(film);
    }
    store_.PutTorrent(record, torrentFiles, films);
}

}  // namespace zunvo::service

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/sqlite_handle.h"

namespace zunvo::service {

struct User {
    std::int64_t uid = 0;
    std::string name;
    bool vip = false;
    bool mayDownload = false;
};

// One catalogue entry. `url` is not stored: the service writes its public
// base address into every reply.
struct Film {
    std::string name;
    std::int64_t size = 0;
    std::string addTime;
    std::string sha1;
    std::string torrentHash;
    int fileIndex = 0;
};

// A favourite exactly as the client sent it; its members are echoed back.
struct Favourite {
    std::string hash;  // the entry's sha1
    std::string torrentHash;
    std::string name;
    std::string size;
    std::string addTime;
    std::string torrentIndex;
    std::string url;
};

// One file of a torrent made from the media library.
struct TorrentFile {
    int index = 0;
    std::string pathInTorrent;  // "/"-separated, below the torrent's own folder
    std::string libraryPath;    // relative to the library folder
    std::int64_t size = 0;
    bool isPad = false;
};

struct TorrentRecord {
    std::string infoHash;  // 40 lower-case hexadecimal characters
    std::string libraryPath;
    std::string name;
    std::string signature;
    std::string torrentFile;  // absolute path of the .torrent in the data folder
};

// The service's own database: accounts, catalogue, favourites and the
// torrents made from the library.
class Store {
public:
    static constexpr int kPageSize = 20;

    explicit Store(const std::string& path);

    // Creates the account or, when the name exists, sets its password and flags.
    std::int64_t PutUser(std::string_view name, std::string_view password, bool vip,
                         bool mayDownload);
    std::optional<User> CheckLogin(std::string_view name, std::string_view password);
    std::optional<User> FindUser(std::int64_t uid);
    bool SetVip(std::int64_t uid, bool vip);

    // Adds or replaces the film with the same sha1; `fromLibrary` marks films
    // that disappear with their torrent.
    void PutFilm(const Film& film, bool fromLibrary);
    // Imported films, added in one transaction.
    void PutFilms(const std::vector<Film>& films);
    std::vector<Film> SearchFilms(std::string_view nameText, int page);
    std::vector<Film> RandomFilms(int count);
    std::optional<Film> FindFilm(std::string_view sha1);
    std::int64_t FilmCount();

    void PutFavourite(std::int64_t uid, const Favourite& favourite);
    std::vector<Favourite> ListFavourites(std::int64_t uid, int page);
    bool DeleteFavourite(std::int64_t uid, std::string_view hash);

    std::optional<TorrentRecord> FindTorrentByPath(std::string_view libraryPath);
    std::optional<TorrentRecord> FindTorrent(std::string_view infoHash);
    std::vector<TorrentRecord> AllTorrents();
    // Replaces the torrent (and its files and library films) in one transaction.
    void PutTorrent(const TorrentRecord& torrent, const std::vector<TorrentFile>& files,
                    const std::vector<Film>& films);
    void RemoveTorrent(std::string_view infoHash);
    std::vector<TorrentFile> TorrentFiles(std::string_view infoHash);

private:
    // Every film in id order with its search keys laid end to end, so a
    // search is one fast substring scan over memory instead of a table scan.
    struct SearchIndex {
        std::string keys;                 // name keys, each followed by '\n'
        std::vector<std::size_t> starts;  // where each film's key begins
        std::vector<Film> films;
    };
    std::shared_ptr<const SearchIndex> CurrentIndex();
    void InvalidateIndex();

    ConnectionPool pool_;
    std::mutex indexMutex_;
    std::shared_ptr<const SearchIndex> index_;
};

}  // namespace zunvo::service

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// Thrown when the database cannot be reached (a server restarting, a network
// fault); the service answers 503 and the next request tries again.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FilmSearchIndex;

// The service's database: accounts, catalogue, favourites and the torrents
// made from the library. Two back ends answer alike: SQLite in the data
// folder (the default) and PostgreSQL, shared by several instances.
class Store {
public:
    static constexpr int kPageSize = 20;

    virtual ~Store() = default;

    // Creates the account or, when the name exists, sets its password and flags.
    virtual std::int64_t PutUser(std::string_view name, std::string_view password, bool vip,
                                 bool mayDownload) = 0;
    virtual std::optional<User> CheckLogin(std::string_view name, std::string_view password) = 0;
    virtual std::optional<User> FindUser(std::int64_t uid) = 0;
    virtual bool SetVip(std::int64_t uid, bool vip) = 0;

    // Adds or replaces the film with the same sha1; `fromLibrary` marks films
    // that disappear with their torrent.
    virtual void PutFilm(const Film& film, bool fromLibrary) = 0;
    // Imported films, added in one transaction.
    virtual void PutFilms(const std::vector<Film>& films) = 0;
    // Films whose name holds nameText (ASCII letters without regard to case,
    // every other byte as it is), in the order they were added, one page.
    virtual std::vector<Film> SearchFilms(std::string_view nameText, int page) = 0;
    // The catalogue copy searches run on, current as of this call; it stays
    // valid for as long as it is held.
    virtual std::shared_ptr<const FilmSearchIndex> SearchIndex() = 0;
    virtual std::vector<Film> RandomFilms(int count) = 0;
    virtual std::optional<Film> FindFilm(std::string_view sha1) = 0;
    virtual std::int64_t FilmCount() = 0;

    virtual void PutFavourite(std::int64_t uid, const Favourite& favourite) = 0;
    virtual std::vector<Favourite> ListFavourites(std::int64_t uid, int page) = 0;
    virtual bool DeleteFavourite(std::int64_t uid, std::string_view hash) = 0;

    virtual std::optional<TorrentRecord> FindTorrentByPath(std::string_view libraryPath) = 0;
    virtual std::optional<TorrentRecord> FindTorrent(std::string_view infoHash) = 0;
    virtual std::vector<TorrentRecord> AllTorrents() = 0;
    // Replaces the torrent (and its files and library films) in one transaction.
    virtual void PutTorrent(const TorrentRecord& torrent, const std::vector<TorrentFile>& files,
                            const std::vector<Film>& films) = 0;
    virtual void RemoveTorrent(std::string_view infoHash) = 0;
    virtual std::vector<TorrentFile> TorrentFiles(std::string_view infoHash) = 0;
};

// "postgresql://…" (or "postgres://…") opens PostgreSQL, anything else is
// the path of an SQLite database file.
std::unique_ptr<Store> OpenStore(const std::string& location);

// Search key of a name: ASCII letters folded to lower case, every other byte
// kept, so a plain substring test matches Latin names without regard to case
// and Chinese names byte for byte.
std::string NameKey(std::string_view text);

// Every film in id order with its search keys laid end to end, and for
// every run of three bytes the films whose key holds it. A search for three
// bytes or more checks only the films listed under its rarest run (a
// two-word Chinese name is in a few dozen of ten thousand films) instead of
// scanning every key; shorter ones match so many films that a scan finds a
// page at once.
class FilmSearchIndex {
public:
    explicit FilmSearchIndex(std::vector<Film> films);
    // One page of the films whose key holds NameKey(nameText), in order.
    std::vector<Film> Search(std::string_view nameText, int page) const;
    // The same page as the films' numbers.
    std::vector<std::uint32_t> Find(std::string_view nameText, int page) const;
    const Film& FilmAt(std::uint32_t film) const { return films_[film]; }
    // FilmEntryHead (film_list.h) of a film, made at its first use and kept.
    const std::string& EntryHead(std::uint32_t film) const;

private:
    // The films (ascending) whose key holds the three bytes `run`; empty when none.
    std::pair<const std::uint32_t*, const std::uint32_t*> FilmsHolding(std::uint32_t run) const;

    std::string keys_;                 // name keys, each followed by '\n'
    std::vector<std::size_t> starts_;  // where each film's key begins
    std::vector<Film> films_;
    std::vector<std::uint32_t> runs_;      // every three-byte run that occurs, ascending
    std::vector<std::uint32_t> runFirst_;  // runs_[i]'s films are holders_[runFirst_[i]…[i+1])
    std::vector<std::uint32_t> holders_;   // film numbers, ascending within each run
    mutable std::unique_ptr<std::once_flag[]> headMade_;
    mutable std::vector<std::string> heads_;
};

// The embedded back end: one SQLite file, searched in memory.
class SqliteStore : public Store {
public:
    explicit SqliteStore(const std::string& path);

    std::int64_t PutUser(std::string_view name, std::string_view password, bool vip,
                         bool mayDownload) override;
    std::optional<User> CheckLogin(std::string_view name, std::string_view password) override;
    std::optional<User> FindUser(std::int64_t uid) override;
    bool SetVip(std::int64_t uid, bool vip) override;
    void PutFilm(const Film& film, bool fromLibrary) override;
    void PutFilms(const std::vector<Film>& films) override;
    std::vector<Film> SearchFilms(std::string_view nameText, int page) override;
    std::vector<Film> RandomFilms(int count) override;
    std::optional<Film> FindFilm(std::string_view sha1) override;
    std::int64_t FilmCount() override;
    void PutFavourite(std::int64_t uid, const Favourite& favourite) override;
    std::vector<Favourite> ListFavourites(std::int64_t uid, int page) override;
    bool DeleteFavourite(std::int64_t uid, std::string_view hash) override;
    std::optional<TorrentRecord> FindTorrentByPath(std::string_view libraryPath) override;
    std::optional<TorrentRecord> FindTorrent(std::string_view infoHash) override;
    std::vector<TorrentRecord> AllTorrents() override;
    void PutTorrent(const TorrentRecord& torrent, const std::vector<TorrentFile>& files,
                    const std::vector<Film>& films) override;
    void RemoveTorrent(std::string_view infoHash) override;
    std::vector<TorrentFile> TorrentFiles(std::string_view infoHash) override;
    std::shared_ptr<const FilmSearchIndex> SearchIndex() override;

private:
    void InvalidateIndex();

    ConnectionPool pool_;
    std::mutex indexMutex_;
    std::shared_ptr<const FilmSearchIndex> index_;
};

}  // namespace zunvo::service

#include "service/store.h"

#include <algorithm>
#include <cstring>

#include "service/film_list.h"
#include "service/password.h"

namespace zunvo::service {

namespace {
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS users(
  uid INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, password TEXT NOT NULL,
  vip INTEGER NOT NULL DEFAULT 0, down INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS films(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, size INTEGER NOT NULL,
  add_time TEXT NOT NULL, sha1 TEXT NOT NULL UNIQUE, torrent_hash TEXT NOT NULL,
  file_index INTEGER NOT NULL, from_library INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS favourites(
  uid INTEGER NOT NULL, hash TEXT NOT NULL, torrent_hash TEXT NOT NULL, name TEXT NOT NULL,
  size TEXT NOT NULL, add_time TEXT NOT NULL, torrent_index TEXT NOT NULL, url TEXT NOT NULL,
  added INTEGER NOT NULL, PRIMARY KEY(uid, hash));
CREATE TABLE IF NOT EXISTS torrents(
  info_hash TEXT PRIMARY KEY, library_path TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  signature TEXT NOT NULL, torrent_file TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS torrent_files(
  info_hash TEXT NOT NULL REFERENCES torrents(info_hash) ON DELETE CASCADE,
  file_index INTEGER NOT NULL, path_in_torrent TEXT NOT NULL, library_path TEXT NOT NULL,
  size INTEGER NOT NULL, is_pad INTEGER NOT NULL, PRIMARY KEY(info_hash, file_index));
)";

constexpr const char* kFilmColumns = "name, size, add_time, sha1, torrent_hash, file_index";

Film ReadFilm(const Statement& row) {
    Film film;
    film.name = row.Text(0);
    film.size = row.Int(1);
    film.addTime = row.Text(2);
    film.sha1 = row.Text(3);
    film.torrentHash = row.Text(4);
    film.fileIndex = static_cast<int>(row.Int(5));
    return film;
}

User ReadUser(const Statement& row) {
    return User{row.Int(0), row.Text(1), row.Int(2) != 0, row.Int(3) != 0};
}

constexpr const char* kTorrentColumns = "info_hash, library_path, name, signature, torrent_file";

TorrentRecord ReadTorrent(const Statement& row) {
    return TorrentRecord{row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4)};
}

// The torrent whose unique column `keyColumn` holds `key`, if there is one.
std::optional<TorrentRecord> FindOneTorrent(sqlite3* db, const char* keyColumn,
                                            std::string_view key) {
    Statement find(db, std::string("SELECT ") + kTorrentColumns + " FROM torrents WHERE " +
                           keyColumn + " = ?");
    find.Bind(1, key);
    if (!find.Step()) {
        return std::nullopt;
    }
    return ReadTorrent(find);
}

class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void Commit() {
        Exec(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};
}  // namespace

std::string NameKey(std::string_view text) {
    std::string key(text);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

SqliteStore::SqliteStore(const std::string& path) : pool_(path) {
    auto db = pool_.Acquire();
    Exec(db.get(), kSchema);
}

std::int64_t SqliteStore::PutUser(std::string_view name, std::string_view password, bool vip,
                            bool mayDownload) {
    std::string hash = HashPassword(password);
    auto db = pool_.Acquire();
    Transaction transaction(db.get());
    std::int64_t uid = 0;
    {
        Statement find(db.get(), "SELECT uid FROM users WHERE name = ?");
        find.Bind(1, name);
        if (find.Step()) {
            uid = find.Int(0);
        }
    }
    if (uid == 0) {
        Statement next(db.get(), "SELECT MAX(10000, IFNULL(MAX(uid), 0)) + 1 FROM users");
        next.Step();
        uid = next.Int(0);
    }
    Statement put(db.get(),
                  "INSERT OR REPLACE INTO users(uid, name, password, vip, down) "
                  "VALUES(?, ?, ?, ?, ?)");
    put.Bind(1, uid)
        .Bind(2, name)
        .Bind(3, hash)
        .Bind(4, std::int64_t{vip})
        .Bind(5, std::int64_t{mayDownload});
    put.Run();
    transaction.Commit();
    return uid;
}

std::optional<User> SqliteStore::CheckLogin(std::string_view name, std::string_view password) {
    std::string stored;
    User user;
    {
        auto db = pool_.Acquire();
        Statement find(db.get(), "SELECT uid, name, vip, down, password FROM users WHERE name = ?");
        find.Bind(1, name);
        if (!find.Step()) {
            return std::nullopt;
        }
        user = ReadUser(find);
        stored = find.Text(4);
    }
    if (!VerifyPassword(password, stored)) {
        return std::nullopt;
    }
    return user;
}

std::optional<User> SqliteStore::FindUser(std::int64_t uid) {
    auto db = pool_.Acquire();
    Statement find(db.get(), "SELECT uid, name, vip, down FROM users WHERE uid = ?");
    find.Bind(1, uid);
    if (!find.Step()) {
        return std::nullopt;
    }
    return ReadUser(find);
}

bool SqliteStore::SetVip(std::int64_t uid, bool vip) {
    auto db = pool_.Acquire();
    Statement update(db.get(), "UPDATE users SET vip = ? WHERE uid = ?");
    update.Bind(1, std::int64_t{vip}).Bind(2, uid);
    update.Run();
    return sqlite3_changes(db.get()) > 0;
}

namespace {
void InsertFilm(sqlite3* db, const Film& film, bool fromLibrary) {
    Statement put(db,
                  "INSERT INTO films(name, size, add_time, sha1, torrent_hash, file_index, "
                  "from_library) VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(sha1) DO UPDATE SET "
                  "name = excluded.name, size = excluded.size, torrent_hash = "
                  "excluded.torrent_hash, file_index = excluded.file_index, from_library = "
                  "excluded.from_library");
    put.Bind(1, film.name)
        .Bind(2, film.size)
        .Bind(3, film.addTime)
        .Bind(4, film.sha1)
        .Bind(5, film.torrentHash)
        .Bind(6, std::int64_t{film.fileIndex})
        .Bind(7, std::int64_t{fromLibrary});
    put.Run();
}
}  // namespace

void SqliteStore::PutFilm(const Film& film, bool fromLibrary) {
    {
        auto db = pool_.Acquire();
        InsertFilm(db.get(), film, fromLibrary);
    }
    InvalidateIndex();
}

void SqliteStore::PutFilms(const std::vector<Film>& films) {
    auto db = pool_.Acquire();
    Transaction transaction(db.get());
    for (const Film& film : films) {
        InsertFilm(db.get(), film, false);
    }
    transaction.Commit();
    InvalidateIndex();
}

namespace {
std::uint32_t RunAt(const char* bytes) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2]));
}
}  // namespace

FilmSearchIndex::FilmSearchIndex(std::vector<Film> films) : films_(std::move(films)) {
    // (run << 32 | film) for each distinct run of each key, sorted: grouped
    // by run, films ascending within a run.
    std::vector<std::uint64_t> pairs;
    std::vector<std::uint32_t> filmRuns;
    for (std::size_t film = 0; film < films_.size(); ++film) {
        std::string key = NameKey(films_[film].name);
        std::replace(key.begin(), key.end(), '\n', ' ');
        starts_.push_back(keys_.size());
        keys_ += key;
        keys_ += '\n';
        filmRuns.clear();
        for (std::size_t i = 0; i + 3 <= key.size(); ++i) {
            filmRuns.push_back(RunAt(key.data() + i));
        }
        std::sort(filmRuns.begin(), filmRuns.end());
        filmRuns.erase(std::unique(filmRuns.begin(), filmRuns.end()), filmRuns.end());
        for (std::uint32_t run : filmRuns) {
            pairs.push_back(std::uint64_t{run} << 32 | film);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    holders_.reserve(pairs.size());
    for (std::uint64_t pair : pairs) {
        const auto run = static_cast<std::uint32_t>(pair >> 32);
        if (runs_.empty() || runs_.back() != run) {
            runs_.push_back(run);
            runFirst_.push_back(static_cast<std::uint32_t>(holders_.size()));
        }
        holders_.push_back(static_cast<std::uint32_t>(pair));
    }
    runFirst_.push_back(static_cast<std::uint32_t>(holders_.size()));
    headMade_ = std::make_unique<std::once_flag[]>(films_.size());
    heads_.resize(films_.size());
}

std::pair<const std::uint32_t*, const std::uint32_t*> FilmSearchIndex::FilmsHolding(
    std::uint32_t run) const {
    auto found = std::lower_bound(runs_.begin(), runs_.end(), run);
    if (found == runs_.end() || *found != run) {
        return {nullptr, nullptr};
    }
    const auto i = static_cast<std::size_t>(found - runs_.begin());
    return {holders_.data() + runFirst_[i], holders_.data() + runFirst_[i + 1]};
}

std::vector<std::uint32_t> FilmSearchIndex::Find(std::string_view nameText, int page) const {
    std::string needle = NameKey(nameText);
    std::vector<std::uint32_t> films;
    films.reserve(Store::kPageSize);
    if (needle.find('\n') != std::string::npos) {
        return films;  // no name key holds a line break
    }
    const std::size_t skip = static_cast<std::size_t>(page - 1) * Store::kPageSize;
    const auto pageSize = static_cast<std::size_t>(Store::kPageSize);
    std::size_t matched = 0;
    if (needle.size() >= 3) {
        // Every film that holds the needle holds each of its runs, so the
        // films under its rarest run are all the candidates.
        std::pair<const std::uint32_t*, const std::uint32_t*> fewest{nullptr, nullptr};
        for (std::size_t i = 0; i + 3 <= needle.size(); ++i) {
            auto holding = FilmsHolding(RunAt(needle.data() + i));
            if (holding.first == holding.second) {
                return films;
            }
            if (!fewest.first || holding.second - holding.first < fewest.second - fewest.first) {
                fewest = holding;
            }
        }
        for (const std::uint32_t* film = fewest.first;
             film != fewest.second && films.size() < pageSize; ++film) {
            const char* key = keys_.data() + starts_[*film];
            const std::size_t length =
                (*film + 1 < starts_.size() ? starts_[*film + 1] : keys_.size()) - starts_[*film];
            if (needle.size() > 3 && !memmem(key, length, needle.data(), needle.size())) {
                continue;
            }
            if (matched++ >= skip) {
                films.push_back(*film);
            }
        }
        return films;
    }
    const char* keys = keys_.data();
    std::size_t pos = 0;
    while (pos < keys_.size() && films.size() < pageSize) {
        const void* hit = needle.empty()
                              ? keys + pos
                              : memmem(keys + pos, keys_.size() - pos, needle.data(), needle.size());
        if (!hit) {
            break;
        }
        std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(hit) - keys);
        std::size_t film =
            static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                     starts_.begin()) -
            1;
        if (matched++ >= skip) {
            films.push_back(static_cast<std::uint32_t>(film));
        }
        pos = film + 1 < starts_.size() ? starts_[film + 1] : keys_.size();
    }
    return films;
}

std::vector<Film> FilmSearchIndex::Search(std::string_view nameText, int page) const {
    std::vector<Film> films;
    for (std::uint32_t film : Find(nameText, page)) {
        films.push_back(films_[film]);
    }
    return films;
}

const std::string& FilmSearchIndex::EntryHead(std::uint32_t film) const {
    std::call_once(headMade_[film], [&] { heads_[film] = FilmEntryHead(films_[film]); });
    return heads_[film];
}

std::shared_ptr<const FilmSearchIndex> SqliteStore::SearchIndex() {
    std::lock_guard lock(indexMutex_);
    if (index_) {
        return index_;
    }
    std::vector<Film> films;
    auto db = pool_.Acquire();
    Statement all(db.get(), std::string("SELECT ") + kFilmColumns + " FROM films ORDER BY id");
    while (all.Step()) {
        films.push_back(ReadFilm(all));
    }
    index_ = std::make_shared<FilmSearchIndex>(std::move(films));
    return index_;
}

void SqliteStore::InvalidateIndex() {
    std::lock_guard lock(indexMutex_);
    index_.reset();
}

std::vector<Film> SqliteStore::SearchFilms(std::string_view nameText, int page) {
    return SearchIndex()->Search(nameText, page);
}

std::vector<Film> SqliteStore::RandomFilms(int count) {
    auto db = pool_.Acquire();
    Statement pick(db.get(),
                   std::string("SELECT ") + kFilmColumns + " FROM films ORDER BY RANDOM() LIMIT ?");
    pick.Bind(1, std::int64_t{count});
    std::vector<Film> films;
    while (pick.Step()) {
        films.push_back(ReadFilm(pick));
    }
    return films;
}

std::optional<Film> SqliteStore::FindFilm(std::string_view sha1) {
    auto db = pool_.Acquire();
    Statement find(db.get(), std::string("SELECT ") + kFilmColumns + " FROM films WHERE sha1 = ?");
    find.Bind(1, sha1);
    if (!find.Step()) {
        return std::nullopt;
    }
    return ReadFilm(find);
}

std::int64_t SqliteStore::FilmCount() {
    auto db = pool_.Acquire();
    Statement count(db.get(), "SELECT COUNT(*) FROM films");
    count.Step();
    return count.Int(0);
}

void SqliteStore::PutFavourite(std::int64_t uid, const Favourite& favourite) {
    auto db = pool_.Acquire();
    Statement put(db.get(),
                  "INSERT INTO favourites(uid, hash, torrent_hash, name, size, add_time, "
                  "torrent_index, url, added) VALUES(?, ?, ?, ?, ?, ?, ?, ?, "
                  "(SELECT IFNULL(MAX(added), 0) + 1 FROM favourites)) ON CONFLICT(uid, hash) "
                  "DO UPDATE SET torrent_hash = excluded.torrent_hash, name = excluded.name, "
                  "size = excluded.size, add_time = excluded.add_time, torrent_index = "
                  "excluded.torrent_index, url = excluded.url");
    put.Bind(1, uid)
        .Bind(2, favourite.hash)
        .Bind(3, favourite.torrentHash)
        .Bind(4, favourite.name)
        .Bind(5, favourite.size)
        .Bind(6, favourite.addTime)
        .Bind(7, favourite.torrentIndex)
        .Bind(8, favourite.url);
    put.Run();
}

std::vector<Favourite> SqliteStore::ListFavourites(std::int64_t uid, int page) {
    auto db = pool_.Acquire();
    Statement list(db.get(),
                   "SELECT hash, torrent_hash, name, size, add_time, torrent_index, url FROM "
                   "favourites WHERE uid = ? ORDER BY added LIMIT ? OFFSET ?");
    list.Bind(1, uid).Bind(2, std::int64_t{kPageSize}).Bind(3, std::int64_t{page - 1} * kPageSize);
    std::vector<Favourite> favourites;
    while (list.Step()) {
        favourites.push_back(Favourite{list.Text(0), list.Text(1), list.Text(2), list.Text(3),
                                       list.Text(4), list.Text(5), list.Text(6)});
    }
    return favourites;
}

bool SqliteStore::DeleteFavourite(std::int64_t uid, std::string_view hash) {
    auto db = pool_.Acquire();
    Statement remove(db.get(), "DELETE FROM favourites WHERE uid = ? AND hash = ?");
    remove.Bind(1, uid).Bind(2, hash);
    remove.Run();
    return sqlite3_changes(db.get()) > 0;
}

std::optional<TorrentRecord> SqliteStore::FindTorrentByPath(std::string_view libraryPath) {
    auto db = pool_.Acquire();
    return FindOneTorrent(db.get(), "library_path", libraryPath);
}

std::optional<TorrentRecord> SqliteStore::FindTorrent(std::string_view infoHash) {
    auto db = pool_.Acquire();
    return FindOneTorrent(db.get(), "info_hash", infoHash);
}

std::vector<TorrentRecord> SqliteStore::AllTorrents() {
    auto db = pool_.Acquire();
    Statement all(db.get(),
                  std::string("SELECT ") + kTorrentColumns + " FROM torrents ORDER BY name");
    std::vector<TorrentRecord> torrents;
    while (all.Step()) {
        torrents.push_back(ReadTorrent(all));
    }
    return torrents;
}

void SqliteStore::PutTorrent(const TorrentRecord& torrent, const std::vector<TorrentFile>& files,
                       const std::vector<Film>& films) {
    auto db = pool_.Acquire();
    Transaction transaction(db.get());
    {
        Statement remove(db.get(), "DELETE FROM torrents WHERE library_path = ? OR info_hash = ?");
        remove.Bind(1, torrent.libraryPath).Bind(2, torrent.infoHash);
        remove.Run();
    }
    {
        Statement put(db.get(),
                      "INSERT INTO torrents(info_hash, library_path, name, signature, "
                      "torrent_file) VALUES(?, ?, ?, ?, ?)");
        put.Bind(1, torrent.infoHash)
            .Bind(2, torrent.libraryPath)
            .Bind(3, torrent.name)
            .Bind(4, torrent.signature)
            .Bind(5, torrent.torrentFile);
        put.Run();
    }
    for (const TorrentFile& file : files) {
        Statement put(db.get(),
                      "INSERT INTO torrent_files(info_hash, file_index, path_in_torrent, "
                      "library_path, size, is_pad) VALUES(?, ?, ?, ?, ?, ?)");
        put.Bind(1, torrent.infoHash)
            .Bind(2, std::int64_t{file.index})
            .Bind(3, file.pathInTorrent)
            .Bind(4, file.libraryPath)
            .Bind(5, file.size)
            .Bind(6, std::int64_t{file.isPad});
        put.Run();
    }
    transaction.Commit();
    for (const Film& film : films) {
        PutFilm(film, true);
    }
}

void SqliteStore::RemoveTorrent(std::string_view infoHash) {
    auto db = pool_.Acquire();
    Transaction transaction(db.get());
    Statement films(db.get(), "DELETE FROM films WHERE torrent_hash = ? AND from_library = 1");
    films.Bind(1, infoHash);
    films.Run();
    Statement torrents(db.get(), "DELETE FROM torrents WHERE info_hash = ?");
    torrents.Bind(1, infoHash);
    torrents.Run();
    transaction.Commit();
    InvalidateIndex();
}

std::vector<TorrentFile> SqliteStore::TorrentFiles(std::string_view infoHash) {
    auto db = pool_.Acquire();
    Statement list(db.get(),
                   "SELECT file_index, path_in_torrent, library_path, size, is_pad FROM "
                   "torrent_files WHERE info_hash = ? ORDER BY file_index");
    list.Bind(1, infoHash);
    std::vector<TorrentFile> files;
    while (list.Step()) {
        files.push_back(TorrentFile{static_cast<int>(list.Int(0)), list.Text(1), list.Text(2),
                                    list.Int(3), list.Int(4) != 0});
    }
    return files;
}

}  // namespace zunvo::service

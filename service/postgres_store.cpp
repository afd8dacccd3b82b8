#include "service/postgres_store.h"

#include <pqxx/pqxx>

#include <iostream>

#include "service/password.h"

namespace zunvo::service {

namespace {
// Each step brings the schema from the version before it to its own number;
// a step is never changed once released, new ones are added at the end.
const char* const kMigrations[] = {
    R"(
CREATE TABLE users(
  uid BIGINT PRIMARY KEY, name TEXT NOT NULL UNIQUE, password TEXT NOT NULL,
  vip BOOLEAN NOT NULL DEFAULT FALSE, down BOOLEAN NOT NULL DEFAULT TRUE);
CREATE TABLE films(
  id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL, size BIGINT NOT NULL,
  add_time TEXT NOT NULL, sha1 TEXT NOT NULL UNIQUE, torrent_hash TEXT NOT NULL,
  file_index INTEGER NOT NULL, from_library BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX films_torrent ON films(torrent_hash);
CREATE SEQUENCE favourite_order;
CREATE TABLE favourites(
  uid BIGINT NOT NULL, hash TEXT NOT NULL, torrent_hash TEXT NOT NULL, name TEXT NOT NULL,
  size TEXT NOT NULL, add_time TEXT NOT NULL, torrent_index TEXT NOT NULL, url TEXT NOT NULL,
  added BIGINT NOT NULL DEFAULT nextval('favourite_order'), PRIMARY KEY(uid, hash));
CREATE TABLE torrents(
  info_hash TEXT PRIMARY KEY, library_path TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  signature TEXT NOT NULL, torrent_file TEXT NOT NULL);
CREATE TABLE torrent_files(
  info_hash TEXT NOT NULL REFERENCES torrents(info_hash) ON DELETE CASCADE,
  file_index INTEGER NOT NULL, path_in_torrent TEXT NOT NULL, library_path TEXT NOT NULL,
  size BIGINT NOT NULL, is_pad BOOLEAN NOT NULL, PRIMARY KEY(info_hash, file_index));
)",
    // Searches run over a copy of the catalogue in each instance's memory;
    // the version tells every instance when its copy is out of date.
    R"(
CREATE TABLE catalogue_version(n BIGINT NOT NULL);
INSERT INTO catalogue_version VALUES(0);
CREATE FUNCTION catalogue_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE catalogue_version SET n = n + 1;
  RETURN NULL;
END $$;
CREATE TRIGGER films_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON films
  FOR EACH STATEMENT EXECUTE FUNCTION catalogue_changed();
)",
};

// Any number, the same in every instance: the lock migrations run under.
constexpr long long kMigrationLock = 0x7a756e766f;

constexpr const char* kCatalogueVersion = "catalogue_version";

constexpr const char* kFilmColumns = "name, size, add_time, sha1, torrent_hash, file_index";
constexpr const char* kTorrentColumns = "info_hash, library_path, name, signature, torrent_file";

std::string Text(std::string_view text) {
    return std::string(text);
}

Film ReadFilm(const pqxx::row& row) {
    return Film{row[0].as<std::string>(), row[1].as<std::int64_t>(), row[2].as<std::string>(),
                row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<int>()};
}

std::vector<Film> ReadFilms(const pqxx::result& result) {
    std::vector<Film> films;
    for (const auto& row : result) {
        films.push_back(ReadFilm(row));
    }
    return films;
}

TorrentRecord ReadTorrent(const pqxx::row& row) {
    return TorrentRecord{row[0].as<std::string>(), row[1].as<std::string>(),
                         row[2].as<std::string>(), row[3].as<std::string>(),
                         row[4].as<std::string>()};
}

User ReadUser(const pqxx::row& row) {
    return User{row[0].as<std::int64_t>(), row[1].as<std::string>(), row[2].as<bool>(),
                row[3].as<bool>()};
}

void InsertFilm(pqxx::work& work, const Film& film, bool fromLibrary) {
    work.exec_params(
        "INSERT INTO films(name, name_key, size, add_time, sha1, torrent_hash, file_index, "
        "from_library) VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(sha1) DO UPDATE SET "
        "name = excluded.name, name_key = excluded.name_key, size = excluded.size, "
        "torrent_hash = excluded.torrent_hash, file_index = excluded.file_index, "
        "from_library = excluded.from_library",
        film.name, NameKey(film.name), film.size, film.addTime, film.sha1, film.torrentHash,
        film.fileIndex, fromLibrary);
}

}  // namespace

std::unique_ptr<Store> OpenStore(const std::string& location) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0) {
        return std::make_unique<PostgresStore>(location);
    }
    return std::make_unique<SqliteStore>(location);
}

PostgresStore::PostgresStore(std::string uri) : uri_(std::move(uri)) {
    Migrate();
    // Open the whole pool now: the first burst of requests after a start
    // would otherwise wait while the server starts a backend for each.
    std::vector<std::unique_ptr<pqxx::connection_base>> opened;
    for (int i = 0; i < kMaxConnections; ++i) {
        opened.push_back(Acquire());
    }
    for (auto& connection : opened) {
        Release(std::move(connection));
    }
}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<pqxx::connection_base> PostgresStore::Connect() {
    try {
        auto connection = std::make_unique<pqxx::connection>(uri_);
        // Asked at every search: parsed and planned once per connection.
        connection->prepare(kCatalogueVersion, "SELECT n FROM catalogue_version");
        return connection;
    } catch (const pqxx::broken_connection& error) {
        throw StoreUnavailable(std::string("the database cannot be reached: ") + error.what());
    }
}

// Runs body(work) in one transaction on a pooled connection and commits it
// (a single read may run as a pqxx::nontransaction instead: one round trip,
// no BEGIN and COMMIT). A connection that breaks is dropped; the first time,
// the idle ones go with it and the whole transaction runs again on a fresh
// connection (a restarted server closes every connection it had), after
// that the request fails as unavailable.
template <typename Result, typename Body>
Result PostgresStore::Run(Body body) {
    return RunAs<Result, pqxx::work>(std::move(body));
}

template <typename Result, typename Transaction, typename Body>
Result PostgresStore::RunAs(Body body) {
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<pqxx::connection_base> connection = Acquire();
        try {
            Transaction work(*connection);
            if constexpr (std::is_void_v<Result>) {
                body(work);
                work.commit();
                Release(std::move(connection));
                return;
            } else {
                Result result = body(work);
                work.commit();
                Release(std::move(connection));
                return result;
            }
        } catch (const pqxx::failure& error) {
            bool broken = !connection->is_open() ||
                          dynamic_cast<const pqxx::broken_connection*>(&error) != nullptr;
            if (!broken) {
                Release(std::move(connection));
                throw;
            }
            Release(nullptr);
            // A server that broke one connection (a restart, say) broke the
            // idle ones too: drop them, so the retry gets a fresh one.
            std::vector<std::unique_ptr<pqxx::connection_base>> dropped;
            {
                std::lock_guard lock(mutex_);
                dropped.swap(idle_);
                open_ -= static_cast<int>(dropped.size());
            }
            released_.notify_all();
            if (attempt > 0) {
                throw StoreUnavailable(std::string("the database connection broke: ") +
                                       error.what());
            }
        } catch (...) {
            Release(nullptr);  // whatever state it is in, it is not reused
            throw;
        }
    }
}

std::unique_ptr<pqxx::connection_base> PostgresStore::Acquire() {
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !idle_.empty() || open_ < kMaxConnections; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        ++open_;
    }
    try {
        return Connect();
    } catch (...) {
        Release(nullptr);
        throw;
    }
}

void PostgresStore::Release(std::unique_ptr<pqxx::connection_base> connection) {
    {
        std::lock_guard lock(mutex_);
        if (connection) {
            idle_.push_back(std::move(connection));
        } else {
            --open_;
        }
    }
    released_.notify_one();
}

void PostgresStore::Migrate() {
    Run<void>([](pqxx::work& work) {
        work.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        work.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
        pqxx::result current = work.exec("SELECT version FROM schema_version");
        int version = current.empty() ? 0 : current[0][0].as<int>();
        if (current.empty()) {
            work.exec("INSERT INTO schema_version(version) VALUES(0)");
        }
        const int latest = static_cast<int>(std::size(kMigrations));
        for (; version < latest; ++version) {
            work.exec(kMigrations[version]);
            work.exec_params("UPDATE schema_version SET version = $1", version + 1);
        }
    });
}

std::int64_t PostgresStore::PutUser(std::string_view name, std::string_view password, bool vip,
                                    bool mayDownload) {
    std::string hash = HashPassword(password);
    return Run<std::int64_t>([&](pqxx::work& work) {
        // One account creation at a time, so two instances never pick one uid.
        work.exec("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE");
        pqxx::result found = work.exec_params("SELECT uid FROM users WHERE name = $1", Text(name));
        std::int64_t uid = 0;
        if (!found.empty()) {
            uid = found[0][0].as<std::int64_t>();
            work.exec_params("UPDATE users SET password = $2, vip = $3, down = $4 WHERE uid = $1",
                             uid, hash, vip, mayDownload);
        } else {
            uid = work.exec("SELECT GREATEST(10000, COALESCE(MAX(uid), 0)) + 1 FROM users")[0][0]
                      .as<std::int64_t>();
            work.exec_params(
                "INSERT INTO users(uid, name, password, vip, down) VALUES($1, $2, $3, $4, $5)", uid,
                Text(name), hash, vip, mayDownload);
        }
        return uid;
    });
}

std::optional<User> PostgresStore::CheckLogin(std::string_view name, std::string_view password) {
    auto found = Run<std::optional<std::pair<User, std::string>>>(
        [&](pqxx::work& work) -> std::optional<std::pair<User, std::string>> {
            pqxx::result rows = work.exec_params(
                "SELECT uid, name, vip, down, password FROM users WHERE name = $1", Text(name));
            if (rows.empty()) {
                return std::nullopt;
            }
            return std::make_pair(ReadUser(rows[0]), rows[0][4].as<std::string>());
        });
    if (!found || !VerifyPassword(password, found->second)) {
        return std::nullopt;
    }
    return found->first;
}

std::optional<User> PostgresStore::FindUser(std::int64_t uid) {
    return Run<std::optional<User>>([&](pqxx::work& work) -> std::optional<User> {
        pqxx::result rows =
            work.exec_params("SELECT uid, name, vip, down FROM users WHERE uid = $1", uid);
        if (rows.empty()) {
            return std::nullopt;
        }
        return ReadUser(rows[0]);
    });
}

bool PostgresStore::SetVip(std::int64_t uid, bool vip) {
    return Run<bool>([&](pqxx::work& work) {
        return work.exec_params("UPDATE users SET vip = $1 WHERE uid = $2", vip, uid)
                   .affected_rows() > 0;
    });
}

void PostgresStore::PutFilm(const Film& film, bool fromLibrary) {
    Run<void>([&](pqxx::work& work) { InsertFilm(work, film, fromLibrary); });
}

void PostgresStore::PutFilms(const std::vector<Film>& films) {
    Run<void>([&](pqxx::work& work) {
        for (const Film& film : films) {
            InsertFilm(work, film, false);
        }
    });
}

std::vector<Film> PostgresStore::SearchFilms(std::string_view nameText, int page) {
    return SearchIndex()->Search(nameText, page);
}

std::int64_t PostgresStore::CatalogueVersion() {
    std::unique_lock lock(versionMutex_);
    // A query that started before this call may have missed a change made
    // just before it; any that starts from now on has not.
    const std::uint64_t wanted = versionStarted_ + 1;
    while (true) {
        if (versionFinished_ >= wanted) {
            if (versionError_) {
                std::rethrow_exception(versionError_);
            }
            return version_;
        }
        if (!versionAsking_) {
            break;
        }
        versionAnswered_.wait(lock);
    }
    versionAsking_ = true;
    const std::uint64_t query = ++versionStarted_;
    lock.unlock();
    std::int64_t version = 0;
    std::exception_ptr error;
    try {
        // One statement, so no transaction around it.
        version = RunAs<std::int64_t, pqxx::nontransaction>([](pqxx::nontransaction& work) {
            return work.exec_prepared1(kCatalogueVersion)[0].as<std::int64_t>();
        });
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    versionAsking_ = false;
    versionFinished_ = query;
    version_ = version;
    versionError_ = error;
    lock.unlock();
    versionAnswered_.notify_all();
    if (error) {
        std::rethrow_exception(error);
    }
    return version;
}

std::shared_ptr<const FilmSearchIndex> PostgresStore::SearchIndex() {
    // Asked at every search so a change made through any instance is seen at
    // once.
    const std::int64_t version = CatalogueVersion();
    std::shared_ptr<const FilmSearchIndex> index;
    {
        std::lock_guard lock(indexMutex_);
        if (index_ && indexVersion_ >= version) {
            index = index_;
        }
    }
    if (!index) {
        // One rebuild at a time; the others wait for it and take its result.
        std::lock_guard build(buildMutex_);
        {
            std::lock_guard lock(indexMutex_);
            if (index_ && indexVersion_ >= version) {
                index = index_;
            }
        }
        if (!index) {
            auto [films, builtVersion] =
                Run<std::pair<std::vector<Film>, std::int64_t>>([](pqxx::work& work) {
                    // Version first: a change made while the films are read
                    // makes the next search read them again.
                    std::int64_t n =
                        work.exec("SELECT n FROM catalogue_version")[0][0].as<std::int64_t>();
                    return std::make_pair(
                        ReadFilms(work.exec(std::string("SELECT ") + kFilmColumns +
                                            " FROM films ORDER BY id")),
                        n);
                });
            index = std::make_shared<FilmSearchIndex>(std::move(films));
            std::lock_guard lock(indexMutex_);
            index_ = index;
            indexVersion_ = builtVersion;
        }
    }
    return index;
}

std::vector<Film> PostgresStore::RandomFilms(int count) {
    return Run<std::vector<Film>>([&](pqxx::work& work) {
        return ReadFilms(work.exec_params(
            std::string("SELECT ") + kFilmColumns + " FROM films ORDER BY random() LIMIT $1",
            count));
    });
}

std::optional<Film> PostgresStore::FindFilm(std::string_view sha1) {
    return Run<std::optional<Film>>([&](pqxx::work& work) -> std::optional<Film> {
        pqxx::result rows = work.exec_params(
            std::string("SELECT ") + kFilmColumns + " FROM films WHERE sha1 = $1", Text(sha1));
        if (rows.empty()) {
            return std::nullopt;
        }
        return ReadFilm(rows[0]);
    });
}

std::int64_t PostgresStore::FilmCount() {
    return Run<std::int64_t>([](pqxx::work& work) {
        return work.exec("SELECT COUNT(*) FROM films")[0][0].as<std::int64_t>();
    });
}

void PostgresStore::PutFavourite(std::int64_t uid, const Favourite& favourite) {
    Run<void>([&](pqxx::work& work) {
        work.exec_params(
            "INSERT INTO favourites(uid, hash, torrent_hash, name, size, add_time, "
            "torrent_index, url) VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(uid, hash) "
            "DO UPDATE SET torrent_hash = excluded.torrent_hash, name = excluded.name, "
            "size = excluded.size, add_time = excluded.add_time, torrent_index = "
            "excluded.torrent_index, url = excluded.url",
            uid, favourite.hash, favourite.torrentHash, favourite.name, favourite.size,
            favourite.addTime, favourite.torrentIndex, favourite.url);
    });
}

std::vector<Favourite> PostgresStore::ListFavourites(std::int64_t uid, int page) {
    return Run<std::vector<Favourite>>([&](pqxx::work& work) {
        std::vector<Favourite> favourites;
        for (const auto& row : work.exec_params(
                 "SELECT hash, torrent_hash, name, size, add_time, torrent_index, url FROM "
                 "favourites WHERE uid = $1 ORDER BY added LIMIT $2 OFFSET $3",
                 uid, kPageSize, std::int64_t{page - 1} * kPageSize)) {
            favourites.push_back(Favourite{row[0].as<std::string>(), row[1].as<std::string>(),
                                           row[2].as<std::string>(), row[3].as<std::string>(),
                                           row[4].as<std::string>(), row[5].as<std::string>(),
                                           row[6].as<std::string>()});
        }
        return favourites;
    });
}

bool PostgresStore::DeleteFavourite(std::int64_t uid, std::string_view hash) {
    return Run<bool>([&](pqxx::work& work) {
        return work.exec_params("DELETE FROM favourites WHERE uid = $1 AND hash = $2", uid,
                                Text(hash))
                   .affected_rows() > 0;
    });
}

std::optional<TorrentRecord> PostgresStore::FindTorrentByPath(std::string_view libraryPath) {
    return Run<std::optional<TorrentRecord>>(
        [&](pqxx::work& work) -> std::optional<TorrentRecord> {
            pqxx::result rows = work.exec_params(
                std::string("SELECT ") + kTorrentColumns + " FROM torrents WHERE library_path = $1",
                Text(libraryPath));
            if (rows.empty()) {
                return std::nullopt;
            }
            return ReadTorrent(rows[0]);
        });
}

std::optional<TorrentRecord> PostgresStore::FindTorrent(std::string_view infoHash) {
    return Run<std::optional<TorrentRecord>>(
        [&](pqxx::work& work) -> std::optional<TorrentRecord> {
            pqxx::result rows = work.exec_params(
                std::string("SELECT ") + kTorrentColumns + " FROM torrents WHERE info_hash = $1",
                Text(infoHash));
            if (rows.empty()) {
                return std::nullopt;
            }
            return ReadTorrent(rows[0]);
        });
}

std::vector<TorrentRecord> PostgresStore::AllTorrents() {
    return Run<std::vector<TorrentRecord>>([](pqxx::work& work) {
        std::vector<TorrentRecord> torrents;
        for (const auto& row : work.exec(std::string("SELECT ") + kTorrentColumns +
                                         " FROM torrents ORDER BY name COLLATE \"C\"")) {
            torrents.push_back(ReadTorrent(row));
        }
        return torrents;
    });
}

void PostgresStore::PutTorrent(const TorrentRecord& torrent, const std::vector<TorrentFile>& files,
                               const std::vector<Film>& films) {
    Run<void>([&](pqxx::work& work) {
        work.exec_params("DELETE FROM torrents WHERE library_path = $1 OR info_hash = $2",
                         torrent.libraryPath, torrent.infoHash);
        work.exec_params(
            "INSERT INTO torrents(info_hash, library_path, name, signature, torrent_file) "
            "VALUES($1, $2, $3, $4, $5)",
            torrent.infoHash, torrent.libraryPath, torrent.name, torrent.signature,
            torrent.torrentFile);
        for (const TorrentFile& file : files) {
            work.exec_params(
                "INSERT INTO torrent_files(info_hash, file_index, path_in_torrent, library_path, "
                "size, is_pad) VALUES($1, $2, $3, $4, $5, $6)",
                torrent.infoHash, file.index, file.pathInTorrent, file.libraryPath, file.size,
                file.isPad);
        }
        for (const Film& film : films) {
            InsertFilm(work, film, true);
        }
    });
}

void PostgresStore::RemoveTorrent(std::string_view infoHash) {
    Run<void>([&](pqxx::work& work) {
        work.exec_params("DELETE FROM films WHERE torrent_hash = $1 AND from_library", Text(infoHash));
        work.exec_params("DELETE FROM torrents WHERE info_hash = $1", Text(infoHash));
    });
}

std::vector<TorrentFile> PostgresStore::TorrentFiles(std::string_view infoHash) {
    return Run<std::vector<TorrentFile>>([&](pqxx::work& work) {
        std::vector<TorrentFile> files;
        for (const auto& row : work.exec_params(
                 "SELECT file_index, path_in_torrent, library_path, size, is_pad FROM "
                 "torrent_files WHERE info_hash = $1 ORDER BY file_index",
                 Text(infoHash))) {
            files.push_back(TorrentFile{row[0].as<int>(), row[1].as<std::string>(),
                                        row[2].as<std::string>(), row[3].as<std::int64_t>(),
                                        row[4].as<bool>()});
        }
        return files;
    });
}

}  // namespace zunvo::service

#include "service/postgres_store.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <pqxx/pqxx>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <iostream>
#include <system_error>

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
    // Every change also announces the new version to the listening instances;
    // PostgreSQL delivers it when the change commits, and never if it does not.
    R"(
CREATE OR REPLACE FUNCTION catalogue_changed() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  version BIGINT;
BEGIN
  UPDATE catalogue_version SET n = n + 1 RETURNING n INTO version;
  PERFORM pg_notify('zunvo_catalogue', version::text);
  RETURN NULL;
END $$;
)",
};

// Any number, the same in every instance: the lock migrations run under.
constexpr long long kMigrationLock = 0x7a756e766f;

constexpr const char* kCatalogueVersion = "catalogue_version";
constexpr const char* kCatalogueVersionSql = "SELECT n FROM catalogue_version";

constexpr const char* kFilmColumns = "name, size, add_time, sha1, torrent_hash, file_index";
constexpr const char* kTorrentColumns = "info_hash, library_path, name, signature, torrent_file";

// Hands every notification's payload on the channel to `heard`.
class CatalogueReceiver : public pqxx::notification_receiver {
public:
    CatalogueReceiver(pqxx::connection_base& connection,
                      std::function<void(const std::string&)> heard)
        : pqxx::notification_receiver(connection, PostgresStore::kCatalogueChannel),
          heard_(std::move(heard)) {}
    void operator()(const std::string& payload, int) override { heard_(payload); }

private:
    std::function<void(const std::string&)> heard_;
};

// The version as of this statement: within a transaction that changed the
// catalogue, the version that change made.
std::int64_t ReadVersion(pqxx::transaction_base& work) {
    return work.exec(kCatalogueVersionSql)[0][0].as<std::int64_t>();
}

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

PostgresStore::PostgresStore(std::string uri, ListenerTiming timing)
    : uri_(std::move(uri)), timing_(timing) {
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
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    listener_ = std::thread([this] { Listen(); });
}

PostgresStore::~PostgresStore() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // The counter cannot overflow with one write; the flag alone still
        // ends the thread at its next wake-up.
    }
    listener_.join();
    ::close(wake_);
}

void PostgresStore::Announce(std::int64_t version) {
    std::int64_t known = announced_.load(std::memory_order_relaxed);
    while (version > known &&
           !announced_.compare_exchange_weak(known, version, std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
}

bool PostgresStore::Sleep(std::chrono::milliseconds delay) {
    pollfd wake{wake_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        ::poll(&wake, 1, static_cast<int>(left.count()));
    }
    return true;
}

void PostgresStore::Listen() {
    auto retry = timing_.firstRetry;
    bool reported = false;  // a failure said once until the listener is back
    while (!stopping_) {
        try {
            pqxx::connection connection(uri_);
            // A connection that broke is never brought back behind our back:
            // a new one could miss notifications sent in between.
#include <pqxx/internal/ignore-deprecated-pre.hxx>
            connection.inhibit_reactivation(true);
#include <pqxx/internal/ignore-deprecated-post.hxx>
            {
                pqxx::nontransaction work(connection);
                work.exec(std::string("SET application_name = ") + work.quote(kListenerName));
                work.commit();
            }
            bool unreadable = false;  // a payload that is not a version
            CatalogueReceiver receiver(connection, [&](const std::string& payload) {
                std::int64_t version = 0;
                const char* end = payload.data() + payload.size();
                auto [at, error] = std::from_chars(payload.data(), end, version);
                if (error == std::errc() && at == end) {
                    Announce(version);
                } else {
                    unreadable = true;
                }
            });
            // LISTEN is in place; a change committed from now on is
            // announced, one committed before shows in the version read here.
            auto readVersion = [&] {
                pqxx::nontransaction work(connection);
                const std::int64_t version = ReadVersion(work);
                work.commit();
                Announce(version);
            };
            readVersion();
            connection.get_notifs();
            listening_.store(true, std::memory_order_release);
            if (reported) {
                std::cerr << "zunvo-service: listening for catalogue changes again\n";
            }
            reported = false;
            retry = timing_.firstRetry;
            while (!stopping_) {
                pollfd fds[2] = {{connection.sock(), POLLIN, 0}, {wake_, POLLIN, 0}};
                const int ready = ::poll(fds, 2, static_cast<int>(timing_.quiet.count()));
                if (ready < 0 && errno != EINTR) {
                    throw std::system_error(errno, std::generic_category(), "poll");
                }
                if (stopping_) {
                    break;
                }
                // Heard nothing for a while: ask, which also shows that the
                // connection still works.
                unreadable = unreadable || ready == 0;
                connection.get_notifs();
                while (unreadable) {
                    unreadable = false;
                    readVersion();
                    connection.get_notifs();  // those that came in meanwhile
                }
                if (!connection.is_open()) {
                    throw pqxx::broken_connection("the listening connection closed");
                }
            }
        } catch (const std::exception& error) {
            listening_.store(false, std::memory_order_release);
            if (!reported && !stopping_) {
                std::cerr << "zunvo-service: not listening for catalogue changes ("
                          << error.what() << "); searches ask the database until it is back\n";
                reported = true;
            }
        }
        listening_.store(false, std::memory_order_release);
        if (Sleep(retry)) {
            break;
        }
        retry = std::min(retry * 2, timing_.lastRetry);
    }
}

std::unique_ptr<pqxx::connection_base> PostgresStore::Connect() {
    try {
        auto connection = std::make_unique<pqxx::connection>(uri_);
        // Asked at every search: parsed and planned once per connection.
        connection->prepare(kCatalogueVersion, kCatalogueVersionSql);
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

// Every write of films below ends by reading the version it made and, once
// committed, announces it here: this instance's own next search sees the
// change without waiting for the notification to come back.
void PostgresStore::PutFilm(const Film& film, bool fromLibrary) {
    Announce(Run<std::int64_t>([&](pqxx::work& work) {
        InsertFilm(work, film, fromLibrary);
        return ReadVersion(work);
    }));
}

void PostgresStore::PutFilms(const std::vector<Film>& films) {
    Announce(Run<std::int64_t>([&](pqxx::work& work) {
        for (const Film& film : films) {
            InsertFilm(work, film, false);
        }
        return ReadVersion(work);
    }));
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

std::uint64_t PostgresStore::VersionChecks() {
    std::lock_guard lock(versionMutex_);
    return versionStarted_;
}

std::int64_t PostgresStore::WantedVersion() {
    if (listening_.load(std::memory_order_acquire)) {
        return announced_.load(std::memory_order_acquire);
    }
    return CatalogueVersion();
}

std::shared_ptr<const FilmSearchIndex> PostgresStore::SearchIndex() {
    // A change made through any instance is announced within milliseconds;
    // without the listener, the database is asked at every search.
    const std::int64_t version = WantedVersion();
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
                    std::int64_t n = ReadVersion(work);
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
    Announce(Run<std::int64_t>([&](pqxx::work& work) {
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
        return ReadVersion(work);
    }));
}

void PostgresStore::RemoveTorrent(std::string_view infoHash) {
    Announce(Run<std::int64_t>([&](pqxx::work& work) {
        work.exec_params("DELETE FROM films WHERE torrent_hash = $1 AND from_library", Text(infoHash));
        work.exec_params("DELETE FROM torrents WHERE info_hash = $1", Text(infoHash));
        return ReadVersion(work);
    }));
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

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/store.h"

namespace pqxx {
class connection_base;
}

namespace zunvo::service {

// The shared back end: every instance of the service keeps its accounts,
// catalogue, favourites and library torrents in one PostgreSQL database.
// The schema is brought up to date at start (numbered migrations, applied in
// order under an advisory lock, so instances starting together apply each
// once). Connections are pooled, at most kMaxConnections of them (requests
// beyond wait for one to come free, so instances under load stay within the
// server's max_connections); one found broken (the server restarted) is
// dropped and the request tried once on a fresh one, and when the server
// cannot be reached at all the request fails with StoreUnavailable.
// Searches run over a copy of the catalogue in memory, read again whenever
// the catalogue's version in the database has moved (any instance's change
// bumps it). One more connection, on a thread of its own, LISTENs for the
// version each change announces, so while it is up a search needs no query
// at all; while it is not (at start, after the server restarted, after any
// error on it), every search asks the database for the version instead.
class PostgresStore : public Store {
public:
    // How the listening connection comes back after it broke: the first retry
    // after firstRetry, each next one after twice as long, up to lastRetry.
    // A listener that heard nothing for `quiet` asks for the version on its
    // own connection, which also shows that the connection still works.
    struct ListenerTiming {
        std::chrono::milliseconds firstRetry{100};
        std::chrono::milliseconds lastRetry{5000};
        std::chrono::milliseconds quiet{10000};
    };

    // uri: "postgresql://user@host:port/db?…", as libpq takes it. Throws
    // StoreUnavailable when the server cannot be reached.
    explicit PostgresStore(std::string uri) : PostgresStore(std::move(uri), ListenerTiming{}) {}
    PostgresStore(std::string uri, ListenerTiming timing);
    // Stops and joins the listener.
    ~PostgresStore() override;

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

    static constexpr int kMaxConnections = 16;
    // The channel every change of the catalogue is announced on, with the
    // catalogue's new version as its payload.
    static constexpr const char* kCatalogueChannel = "zunvo_catalogue";
    // The listening connection's application_name, as pg_stat_activity shows
    // it: it comes on top of the kMaxConnections of the pool.
    static constexpr const char* kListenerName = "zunvo catalogue listener";

    // Whether searches are answered from memory, trusting notifications.
    bool Listening() const { return listening_.load(std::memory_order_acquire); }
    // How many times searches have asked the database for the version.
    std::uint64_t VersionChecks();

private:
    template <typename Result, typename Body>
    Result Run(Body body);
    template <typename Result, typename Transaction, typename Body>
    Result RunAs(Body body);
    std::unique_ptr<pqxx::connection_base> Connect();
    // A pooled connection, or a fresh one while fewer than kMaxConnections
    // are open; waits for one otherwise.
    std::unique_ptr<pqxx::connection_base> Acquire();
    // Back to the pool, or (nullptr) closed: a place for a new one.
    void Release(std::unique_ptr<pqxx::connection_base> connection);
    void Migrate();
    // The catalogue's version in the database, as of this call or later.
    // Searches arriving together share one query: those that come while one
    // is under way wait for the next, which then answers all of them.
    std::int64_t CatalogueVersion();
    // The version a search must find in its copy: the newest one announced
    // while the listener is up, else the database's own.
    std::int64_t WantedVersion();
    // Raises the newest version known to have been committed.
    void Announce(std::int64_t version);
    // The listener thread: connects, LISTENs, reads the version, then waits
    // for notifications until the connection breaks or the store goes, and
    // connects again after a back-off.
    void Listen();
    // Waits up to `delay` or until the store goes; true when it goes.
    bool Sleep(std::chrono::milliseconds delay);

    std::string uri_;
    std::mutex mutex_;
    std::condition_variable released_;
    int open_ = 0;  // connections made and not dropped, idle or in use
    std::vector<std::unique_ptr<pqxx::connection_base>> idle_;

    std::mutex versionMutex_;
    std::condition_variable versionAnswered_;
    bool versionAsking_ = false;
    std::uint64_t versionStarted_ = 0;   // queries started so far
    std::uint64_t versionFinished_ = 0;  // the number of the last one answered
    std::int64_t version_ = 0;
    std::exception_ptr versionError_;

    ListenerTiming timing_;
    std::atomic<bool> listening_{false};
    std::atomic<std::int64_t> announced_{-1};
    std::atomic<bool> stopping_{false};
    int wake_ = -1;  // an eventfd: written when the store goes
    std::thread listener_;

    std::mutex buildMutex_;
    std::mutex indexMutex_;
    std::shared_ptr<const FilmSearchIndex> index_;
    std::int64_t indexVersion_ = -1;
};

}  // namespace zunvo::service

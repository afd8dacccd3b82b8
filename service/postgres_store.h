#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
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
// bumps it), so every instance sees every change at once.
class PostgresStore : public Store {
public:
    // uri: "postgresql://user@host:port/db?…", as libpq takes it. Throws
    // StoreUnavailable when the server cannot be reached.
    explicit PostgresStore(std::string uri);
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

    std::mutex buildMutex_;
    std::mutex indexMutex_;
    std::shared_ptr<const FilmSearchIndex> index_;
    std::int64_t indexVersion_ = -1;
};

}  // namespace zunvo::service

#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "service/service_config.h"
#include "service/store.h"
#include "service/stream_tickets.h"
#include "service/swarm_session.h"
#include "service/swarm_stream.h"

namespace httplib {
class Server;
}

namespace zunvo::service {

// What every request handler shares.
struct ServiceContext {
    ServiceConfig config;
    std::string publicBase;  // "http://host:port", no trailing slash
    std::unique_ptr<Store> ownStore;
    Store& store;
    StreamTickets tickets;
    std::filesystem::path manifestPath;
    std::atomic<bool> stopping{false};    // set by Service::Stop; paced streams end on it
    std::unique_ptr<SwarmSession> swarm;  // null with --no-swarm
    // Requests of a front server waiting for a swarm file's pieces: at most
    // half the request threads of a listener, so the others stay free.
    WaitSlots piecesAwaited;

    // database: "postgresql://…" or the path of an SQLite file.
    ServiceContext(ServiceConfig cfg, const std::string& database)
        : config(std::move(cfg)),
          ownStore(OpenStore(database)),
          store(*ownStore),
          tickets(StreamTickets::LoadKey(config.cookieKeyFile, config.data),
                  std::chrono::seconds(config.cookieLifetime)),
          piecesAwaited(std::max(1, config.threads / 2)) {}
    // The catalogue `url` of every film: the base address with a slash.
    std::string CatalogueUrl() const { return publicBase + "/"; }
};

// The reference web service: two listeners (the default port and 8080) that
// answer the same requests from one database and one media library.
class Service {
public:
    // Opens (or creates) the data folder and database, writes the default
    // update manifest when there is none and indexes the library.
    explicit Service(ServiceConfig config);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds both listeners; throws std::runtime_error when a port is taken.
    void Bind();
    int Port() const { return port_; }
    int Port8080() const { return port8080_; }
    const std::string& PublicBase() const { return context_->publicBase; }
    Store& GetStore() { return context_->store; }

    // Serves until Stop() is called (from any thread).
    void Run();
    void Stop();

private:
    void Configure(httplib::Server& server);

    std::unique_ptr<ServiceContext> context_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<httplib::Server> server8080_;
    int port_ = 0;
    int port8080_ = 0;
    int listenSocket_ = -1;
    int listenSocket8080_ = -1;
};

void RegisterAccountRoutes(httplib::Server& server, ServiceContext& context);
void RegisterCatalogueRoutes(httplib::Server& server, ServiceContext& context);
void RegisterMediaRoutes(httplib::Server& server, ServiceContext& context);
void RegisterSiteRoutes(httplib::Server& server, ServiceContext& context);

// The update manifest written when the data folder has none.
std::string DefaultManifest(const std::string& publicBase);

}  // namespace zunvo::service

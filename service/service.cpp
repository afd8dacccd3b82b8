#include "service/service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "service/library_indexer.h"
#include "service/reply.h"

namespace zunvo::service {

namespace fs = std::filesystem;

namespace {
// A path segment ".." (or "."), however it was encoded, never reaches a
// handler: stream paths name files, and no request may climb out of them.
bool HasDotSegment(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == ".." || segment == ".") {
            return true;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

std::string StatusText(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 413:
            return "request body too large";
        case 416:
            return "range not satisfiable";
        default:
            return "error " + std::to_string(status);
    }
}
}  // namespace

Service::Service(ServiceConfig config) {
    if (!config.library.empty() && !fs::is_directory(config.library)) {
        // Indexing a missing folder would drop every torrent made so far.
        throw std::runtime_error("the library folder " + config.library.string() +
                                 " does not exist");
    }
    fs::create_directories(config.data);
    std::string database =
        config.database.empty() ? (config.data / "service.db").string() : config.database;
    context_ = std::make_unique<ServiceContext>(std::move(config), database);
    context_->manifestPath = context_->config.data / "update.txt";
    LibraryIndexer indexer(context_->store, context_->config.library,
                           context_->config.data / "torrents");
    auto result = indexer.Run();
    std::cerr << "zunvo-service: library indexed: " << result.made << " made, " << result.kept
              << " kept, " << result.removed << " removed\n";
    const ServiceConfig& stored = context_->config;
    if (stored.swarm.enabled) {
        context_->swarm =
            std::make_unique<SwarmSession>(stored.swarm, stored.listen, stored.data / "swarm");
    }
}

Service::~Service() {
    Stop();
}

void Service::Configure(httplib::Server& server) {
    const ServiceConfig& config = context_->config;
    int threads = config.threads > 0 ? config.threads : 8;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(config.maxBodyBytes);
    // The library writes a reply's head and body separately; with Nagle's
    // rule the body would wait for the peer's delayed acknowledgement of the
    // head (40 ms on Linux) on every kept-alive connection, nginx's included.
    server.set_tcp_nodelay(true);
    // Each connection holds a request thread while it waits for a request:
    // an idle one for the keep-alive time-out, a stalled request for the read
    // time-out at each pause. Both are short so that idle clients free
    // threads quickly; in front of the public, nginx holds idle clients
    // instead (see README.md).
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(5);
    server.set_write_timeout(30);
    // Remember the listening socket: the library listens with a backlog of
    // 5, which drops connections when many clients arrive together; Bind()
    // widens it.
    server.set_socket_options([this, &server](socket_t sock) {
        httplib::default_socket_options(sock);
        (&server == server_.get() ? listenSocket_ : listenSocket8080_) = sock;
    });
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Byte ranges are served by the file handlers themselves; the
        // library's own range slicing would also cut error replies.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (HasDotSegment(req.path)) {
            SendError(res, 400, "refused path");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && res.content_length_ == 0) {
            int status = res.status;
            SendError(res, status, StatusText(status));
        }
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string what = "internal error";
            int status = 500;
            try {
                if (error) {
                    std::rethrow_exception(error);
                }
            } catch (const StoreUnavailable& e) {
                // The database is restarting or unreachable: say so, and let
                // the client try again; the next request reconnects.
                std::cerr << "zunvo-service: " << e.what() << "\n";
                what = "database unavailable, try again";
                status = 503;
            } catch (const std::exception& e) {
                std::cerr << "zunvo-service: " << e.what() << "\n";
            } catch (...) {
            }
            SendError(res, status, what);
        });
    RegisterAccountRoutes(server, *context_);
    RegisterCatalogueRoutes(server, *context_);
    RegisterMediaRoutes(server, *context_);
    RegisterSiteRoutes(server, *context_);
}

void Service::Bind() {
    server_ = std::make_unique<httplib::Server>();
    server8080_ = std::make_unique<httplib::Server>();
    Configure(*server_);
    Configure(*server8080_);
    const ServiceConfig& config = context_->config;
    auto bind = [&config](httplib::Server& server, int port) {
        int bound = port == 0 ? server.bind_to_any_port(config.listen)
                              : (server.bind_to_port(config.listen, port) ? port : -1);
        if (bound <= 0) {
            throw std::runtime_error("cannot listen on " + config.listen + ":" +
                                     std::to_string(port));
        }
        return bound;
    };
    port_ = bind(*server_, config.port);
    port8080_ = bind(*server8080_, config.port8080);
    for (int sock : {listenSocket_, listenSocket8080_}) {
        if (sock >= 0) {
            ::listen(sock, SOMAXCONN);  // a second listen() only changes the backlog
        }
    }
    if (config.publicBase.empty()) {
        std::string host = config.listen;
        if (host == "0.0.0.0" || host.empty()) {
            host = "127.0.0.1";
        } else if (host == "::") {
            host = "[::1]";
        } else if (host.find(':') != std::string::npos) {
            host = "[" + host + "]";
        }
        context_->publicBase = "http://" + host + ":" + std::to_string(port_);
    } else {
        std::string base = config.publicBase;
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        context_->publicBase = base;
    }
    if (!fs::exists(context_->manifestPath)) {
        std::ofstream out(context_->manifestPath, std::ios::binary);
        out << DefaultManifest(context_->publicBase);
    }
    // Read the catalogue into memory now, so that the first searches after a
    // start do not all wait for it; should the database be away, the first
    // search does it instead.
    try {
        context_->store.SearchFilms("", 1);
    } catch (const StoreUnavailable& e) {
        std::cerr << "zunvo-service: " << e.what() << "\n";
    }
}

void Service::Run() {
    if (!server_ || !server8080_) {
        throw std::logic_error("Run before Bind");
    }
    std::thread second([this] { server8080_->listen_after_bind(); });
    server_->listen_after_bind();
    second.join();
}

void Service::Stop() {
    context_->stopping = true;
    if (context_->swarm) {
        context_->swarm->Stop();  // readers waiting for pieces give up at once
    }
    if (server_) {
        server_->stop();
    }
    if (server8080_) {
        server8080_->stop();
    }
}

}  // namespace zunvo::service

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "service/swarm_config.h"

namespace zunvo::service {

struct ServiceConfig {
    std::filesystem::path library;  // media library folder (may be empty)
    std::filesystem::path data;     // database, torrents, update manifest
    // "postgresql://…" keeps accounts, catalogue, favourites and torrents in
    // PostgreSQL, shared by every instance; empty = DATA/service.db (SQLite).
    std::string database;
    std::string listen = "127.0.0.1";
    int port = 80;        // the "default port" listener; 0 = any free port
    int port8080 = 8080;  // the 8080 listener; 0 = any free port
    // Written into every address the service hands out; empty = derived from
    // the listen address and the bound default port.
    std::string publicBase;
    bool demoPay = false;              // the recharge page offers a switch that grants VIP
    std::size_t maxBodyBytes = 65536;  // larger request bodies are refused with 413
    int threads = 64;                  // request threads per listener
    // Bytes a second each stream reply (play or download) is sent at, every
    // connection on its own; 0 sends as fast as the connection takes them.
    std::uint64_t rateLimit = 0;
    // The key stream cookies are signed with, shared by every instance that
    // serves the same users; empty = DATA/cookie.key, made on first start.
    std::filesystem::path cookieKeyFile;
    std::int64_t cookieLifetime = 12 * 3600;  // seconds a stream address stays valid
    // With a front server (nginx) that serves files itself: a library stream
    // whose cookie passes is answered with "X-Accel-Redirect: PREFIX<path in
    // the library>" and no body, and the front server sends the file. Empty =
    // the service sends every file itself.
    std::string accelRedirect;
    // The same for swarm files that lie whole and verified in the cache:
    // "X-Accel-Redirect: PREFIX<path in DATA/swarm/cache>". Files still
    // downloading are sent by the service, piece by piece. Empty = the
    // service sends every swarm file itself.
    std::string accelSwarm;
    SwarmConfig swarm;  // torrents not in the library, from the BitTorrent swarm
};

}  // namespace zunvo::service

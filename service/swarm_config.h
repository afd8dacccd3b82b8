#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zunvo::service {

// A peer given on the command line for closed networks: a host name or
// address and a port.
struct PeerAddress {
    std::string host;
    int port = 0;
};

// How the service joins the BitTorrent swarm for torrents it does not hold.
struct SwarmConfig {
    bool enabled = true;
    std::vector<PeerAddress> peers;     // asked first for every torrent
    std::vector<std::string> trackers;  // announced to for every torrent
    bool dht = true;                    // off also turns off local peer discovery
    int port = 6881;                    // BitTorrent listen port; 0 = any free port
    std::chrono::seconds metadataTimeout{20};
    std::uint64_t cacheBytes = std::uint64_t{10} << 30;
    int maxTorrents = 8;                 // torrents downloading at once
    std::int64_t uploadLimit = 1 << 20;  // bytes a second; 0 = no limit
    bool portMapping = false;            // UPnP and NAT-PMP
};

}  // namespace zunvo::service

// Seeds one file of pseudo-random bytes on loopback for the service benches.
// Prints "INFOHASH 127.0.0.1:PORT" on one line once it seeds, then seeds
// until its standard input closes.
//
// Usage: bench_service_swarm_seeder MIB BYTES_PER_SECOND (0: unlimited)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/torrent_seeder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " MIB BYTES_PER_SECOND\n";
        return 2;
    }
    const std::int64_t mebibytes = std::atoll(argv[1]);
    zunvo::test::SeedTorrent torrent;
    torrent.name = "bench.mp4";
    torrent.pieceSize = 1 << 20;
    torrent.files.push_back({{torrent.name}, mebibytes << 20, {}});
    zunvo::test::TorrentSeeder::Options options;
    options.uploadLimit = std::atoll(argv[2]);
    zunvo::test::TorrentSeeder seeder(torrent, options);
    std::cout << seeder.InfoHash() << " " << seeder.PeerArgument() << std::endl;
    while (std::getchar() != EOF) {
    }
    return 0;
}

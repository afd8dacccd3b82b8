// Seeds one file on loopback for the service benches: MIB mebibytes of
// pseudo-random bytes, or a file of the disk (a real film, to watch it).
// Prints "INFOHASH 127.0.0.1:PORT" on one line once it seeds, then seeds
// until its standard input closes.
//
// Usage: bench_service_swarm_seeder MIB|FILE BYTES_PER_SECOND (0: unlimited)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/torrent_seeder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " MIB|FILE BYTES_PER_SECOND\n";
        return 2;
    }
    const std::filesystem::path source = argv[1];
    zunvo::test::SeedTorrent torrent;
    torrent.pieceSize = 1 << 20;
    if (std::filesystem::is_regular_file(source)) {
        torrent.name = source.filename().string();
        torrent.files.push_back({{torrent.name}, 0, source});
    } else {
        torrent.name = "bench.mp4";
        torrent.files.push_back({{torrent.name}, std::atoll(argv[1]) << 20, {}});
    }
    zunvo::test::TorrentSeeder::Options options;
    options.uploadLimit = std::atoll(argv[2]);
    zunvo::test::TorrentSeeder seeder(torrent, options);
    std::cout << seeder.InfoHash() << " " << seeder.PeerArgument() << std::endl;
    while (std::getchar() != EOF) {
    }
    return 0;
}

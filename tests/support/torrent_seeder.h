#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zunvo::test {

// One file of a torrent the seeder makes.
struct SeedFile {
    // The path as written into the torrent's metadata, one element each: a
    // hostile torrent may carry "..", "/" or an empty element here.
    std::vector<std::string> path;
    std::int64_t size = 0;         // pseudo-random bytes of this size...
    std::filesystem::path source;  // ...or the bytes of this file (generated media)
};

struct SeedTorrent {
    std::string name = "seeded";
    std::vector<SeedFile> files;
    // A single-file torrent (no "files" list) when it has one file and this is set.
    bool singleFile = true;
    int pieceSize = 256 * 1024;
};

// A libtorrent session on 127.0.0.1 that seeds one torrent made for the
// test: real metadata, real piece hashes, its data in a temporary folder
// removed with the object. Its upload can be throttled for every peer,
// loopback included (libtorrent exempts local peers from rate limits
// unless told otherwise), so the order in which a downloader gets pieces
// can be watched; UploadOrder() records it. Pieces listed as corrupt are
// stored with flipped bytes and served anyway: the seeder trusts its data
// without checking it, as a broken or malicious peer would.
class TorrentSeeder {
public:
    struct Options {
        std::int64_t uploadLimit = 0;  // bytes a second; 0 = no limit
        bool seedNow = true;           // false: listen, but hold no torrent until Seed()
        std::set<int> corruptPieces;
    };

    TorrentSeeder(const SeedTorrent& torrent, const Options& options);
    ~TorrentSeeder();
    TorrentSeeder(const TorrentSeeder&) = delete;
    TorrentSeeder& operator=(const TorrentSeeder&) = delete;

    const std::string& InfoHash() const { return infoHash_; }  // 40 lower-case hex digits
    int Port() const { return port_; }
    std::string PeerArgument() const { return "127.0.0.1:" + std::to_string(port_); }
    // Starts seeding when the seeder was made with seedNow false.
    void Seed();

    int PieceSize() const { return pieceSize_; }
    int NumPieces() const { return numPieces_; }
    // The bencoded .torrent.
    const std::string& TorrentBytes() const { return torrentBytes_; }
    // File paths inside the torrent as a downloader's libtorrent reads them
    // (first element the torrent's name, unsafe elements cleaned).
    std::vector<std::string> StoredPaths() const;
    // The true bytes of file `index`, before any corruption.
    std::string FileBytes(int index) const;
    // Where file `index` starts in the torrent's byte stream.
    std::int64_t FileOffset(int index) const;

    // Pieces in the order the seeder first sent a block of them.
    std::vector<int> UploadOrder() const;
    bool Uploaded(int piece) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string infoHash_;
    std::string torrentBytes_;
    int port_ = 0;
    int pieceSize_ = 0;
    int numPieces_ = 0;
};

// Deterministic pseudo-random bytes; the same seed gives the same bytes.
std::string PseudoRandomBytes(std::size_t size, std::uint32_t seed);

}  // namespace zunvo::test

// The command-line values of the swarm: sizes, peers and the options.
#include "service/swarm_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "service/options.h"

namespace zunvo::service {
namespace {

// ParseByteSize reads decimal digits with an optional binary unit (K, M, G or T, each a power of
// 1024, with or without a trailing B or iB), so "10G" is 10 << 30 = 10737418240 bytes. It rejects
// signs, fractions, spaces, unknown or doubled units, and any result past 2^64 - 1. That limit
// applies to the digits alone and after the shift: 16777216T is 2^24 << 40 = 2^64.
TEST(SwarmOptionsTest, SizesReadTheirBinaryUnit) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"1048576", 1048576},
        {"512K", 512ull << 10},
        {"512k", 512ull << 10},
        {"10G", 10ull << 30},
        {"10GiB", 10ull << 30},
        {"3MB", 3ull << 20},
        {"2T", 2ull << 40},
        {"7B", 7},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-1", std::nullopt},
        {"1.5G", std::nullopt},
        {"10 G", std::nullopt},
        {"10X", std::nullopt},
        {"10GG", std::nullopt},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},  // one past the largest
        {"16777216T", std::nullopt},             // 2^24 TiB = 2^64 bytes
        {"16777215T", 16777215ull << 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
    }
}

// A peer is host:port with a decimal port from 1 to 65535. An IPv6 literal must be in brackets and
// comes back without them. Spaces, NUL bytes and slashes in the host are refused.
TEST(SwarmOptionsTest, PeersNeedAHostAndAPort) {
    const struct {
        std::string_view text;
        bool valid;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:6881", true, "127.0.0.1", 6881},
        {"seeder.lan:1", true, "seeder.lan", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"127.0.0.1", false, "", 0},
        {":6881", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:http", false, "", 0},
        {"::1:6881", false, "", 0},  // an IPv6 address needs brackets
        {"[]:6881", false, "", 0},
        {"[::1:6881", false, "", 0},
        {"[zz]:6881", false, "", 0},
        {"bad host:6881", false, "", 0},
        {std::string_view("nul\0byte:6881", 13), false, "", 0},
        {"seeder/lan:6881", false, "", 0},
    };
    for (const auto& c : cases) {
        auto peer = ParsePeerAddress(c.text);
        // ASSERT ends the test at the first wrong validity, so a mismatch never reaches the
        // dereference of an empty optional below.
        ASSERT_EQ(peer.has_value(), c.valid) << c.text;
        if (peer) {
            EXPECT_EQ(peer->host, c.host);
            EXPECT_EQ(peer->port, c.port);
        }
    }
}

TEST(SwarmOptionsTest, TheCommandLineSetsTheSwarm) {
    // Any --swarm-peer leaves the swarm enabled. Peers keep their command-line order, so peers[1]
    // is the bracketed one, stored without brackets. Port 0 and upload limit 0 both parse.
    Options options =
        ParseOptions({"--data", "/tmp/d", "--swarm-peer", "127.0.0.1:7000", "--swarm-peer",
                      "[::1]:7001", "--no-dht", "--swarm-port", "0", "--metadata-timeout", "3",
                      "--cache-size", "2G", "--max-torrents", "2", "--upload-limit", "0",
                      "--swarm-tracker", "udp://tracker.example:80"});
    const SwarmConfig& swarm = options.config.swarm;
    EXPECT_TRUE(swarm.enabled);
    ASSERT_EQ(swarm.peers.size(), 2u);
    EXPECT_EQ(swarm.peers[1].host, "::1");
    EXPECT_FALSE(swarm.dht);
    EXPECT_EQ(swarm.port, 0);
    EXPECT_EQ(swarm.metadataTimeout, std::chrono::seconds(3));
    EXPECT_EQ(swarm.cacheBytes, 2ull << 30);
    EXPECT_EQ(swarm.maxTorrents, 2);
    EXPECT_EQ(swarm.uploadLimit, 0);
    EXPECT_EQ(swarm.trackers.size(), 1u);

    // The defaults a real service runs with.
    SwarmConfig defaults = ParseOptions({"--data", "/tmp/d"}).config.swarm;
    EXPECT_TRUE(defaults.dht);
    EXPECT_FALSE(defaults.portMapping);
    EXPECT_EQ(defaults.metadataTimeout, std::chrono::seconds(20));
    EXPECT_EQ(defaults.cacheBytes, 10ull << 30);
    EXPECT_EQ(defaults.maxTorrents, 8);
    EXPECT_EQ(defaults.uploadLimit, 1 << 20);
    // --no-swarm turns the swarm off even though --data is given.
    EXPECT_FALSE(ParseOptions({"--data", "/tmp/d", "--no-swarm"}).config.swarm.enabled);

    // Each bad case is appended after a valid --data, so the throw can only come from that swarm
    // option. The cases cover a peer without a port, a flag missing its value, zero counts, words
    // where numbers belong, out-of-range values and an ftp tracker (a udp tracker parses above).
    const std::vector<std::vector<std::string>> bad = {
        {"--swarm-peer", "nohost"},     {"--swarm-peer"},          {"--metadata-timeout", "0"},
        {"--metadata-timeout", "soon"}, {"--cache-size", "lots"},  {"--max-torrents", "0"},
        {"--upload-limit", "3G"},       {"--swarm-port", "70000"}, {"--swarm-tracker", "ftp://x"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args = {"--data", "/tmp/d"};
        args.insert(args.end(), extra.begin(), extra.end());
        // extra.front() names the offending flag in the failure message.
        EXPECT_THROW(ParseOptions(args), std::invalid_argument) << extra.front();
    }
}

}  // namespace
}  // namespace zunvo::service

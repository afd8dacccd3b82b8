// Torrents the service does not hold, fetched from a seeder on loopback and
// streamed while they download.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "nginx_front.h"
#include "service/url_codec.h"
#include "support/media_generator.h"
#include "support/service_launcher.h"
#include "support/test_env.h"
#include "support/torrent_seeder.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPiece = 256 * 1024;
constexpr int kMiB = 1024 * 1024;

Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        << "not JSON: " << text;
    return value;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One file of generated pseudo-random bytes in a single-file torrent.
SeedTorrent OneFile(const std::string& name, std::int64_t size) {
    SeedTorrent torrent;
    torrent.name = name;
    torrent.pieceSize = kPiece;
    torrent.files.push_back(SeedFile{{name}, size, {}});
    return torrent;
}

TorrentSeeder::Options Throttled(std::int64_t bytesPerSecond) {
    TorrentSeeder::Options options;
    options.uploadLimit = bytesPerSecond;
    return options;
}

struct StreamAddress {
    int status = 0;
    Json::Value json;
    std::string url;
    std::string cookie;
};

// Sum of the sizes of the files below a folder.
std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            total += it->file_size();
        }
    }
    return total;
}

// A stream connection that reads the reply's head and then nothing more,
// as a paused player does: the service's reader stays open behind it.
class HeldStream {
public:
    explicit HeldStream(const StreamAddress& stream, const std::string& range = {}) {
        int port = 0;
        std::string target;
        EXPECT_TRUE(SplitUrl(stream.url, port, target)) << stream.url;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 16 * 1024;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        timeval timeout{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + stream.cookie + "\r\n" +
                              (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n";
        EXPECT_EQ(send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        char byte;
        while (head_.find("\r\n\r\n") == std::string::npos && recv(fd_, &byte, 1, 0) == 1) {
            head_ += byte;
        }
    }
    ~HeldStream() { close(fd_); }
    const std::string& Head() const { return head_; }

private:
    int fd_ = -1;
    std::string head_;
};

class SwarmTest : public ::testing::Test {
protected:
    fs::path Data() const { return home_.root() / "sandbox" / "data"; }
    fs::path Cache() const { return Data() / "swarm" / "cache"; }

    // A service with no media library that asks the given seeders for every
    // torrent; nothing else is reachable (no DHT, no trackers).
    std::unique_ptr<ServiceLauncher> Start(const std::vector<const TorrentSeeder*>& seeders,
                                           const std::vector<std::string>& extra = {}) {
        ServiceLauncher::Options options;
        options.extraArguments = {"--data", Data().string(),      "--no-dht", "--swarm-port",
                                  "0",      "--metadata-timeout", "15"};
        for (const TorrentSeeder* seeder : seeders) {
            options.extraArguments.push_back("--swarm-peer");
            options.extraArguments.push_back(seeder->PeerArgument());
        }
        options.extraArguments.insert(options.extraArguments.end(), extra.begin(), extra.end());
        return std::make_unique<ServiceLauncher>(options);
    }

    static Json::Value List(ServiceLauncher& service, const std::string& hash) {
        HttpReply reply = Get(service.Port(), "/jx.php?hash=" + hash);
        EXPECT_EQ(reply.status, 200);
        return ParseJson(reply.body);
    }

    static StreamAddress Address(ServiceLauncher& service, const std::string& hash, int index) {
        HttpReply reply = Get(service.Port8080(), "/zazaderazud/zazaderazudServer?hash=" + hash +
                                                      "&index=" + std::to_string(index));
        StreamAddress stream;
        stream.status = reply.status;
        stream.json = ParseJson(reply.body);
        stream.url = stream.json["data"][0]["url"].asString();
        stream.cookie = stream.json["data"][0]["cookie"].asString();
        return stream;
    }

    // Lists the torrent and asks for the stream of one file; fails the test
    // when either is refused.
    static StreamAddress Open(ServiceLauncher& service, const std::string& hash, int index) {
        Json::Value listing = List(service, hash);
        EXPECT_GE(listing["record_num"].asInt(), 1) << hash;
        StreamAddress stream = Address(service, hash, index);
        EXPECT_EQ(stream.status, 200) << stream.json.toStyledString();
        return stream;
    }

    // GETs the stream at the port of its address, or at `port` when not 0;
    // `range` as the Range header value, none when empty.
    static HttpReply FetchAt(int port, const StreamAddress& stream, const std::string& range) {
        int urlPort = 0;
        std::string target;
        EXPECT_TRUE(SplitUrl(stream.url, urlPort, target)) << stream.url;
        std::vector<std::string> headers = {"Cookie: " + stream.cookie};
        if (!range.empty()) {
            headers.push_back("Range: " + range);
        }
        return Get(port != 0 ? port : urlPort, target, headers);
    }
    static HttpReply Fetch(const StreamAddress& stream, const std::string& range = {}) {
        return FetchAt(0, stream, range);
    }
    static std::string Bytes(std::int64_t first, std::int64_t last) {
        return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
    }

    // The same service behind nginx: streams are addressed to nginx, which
    // sends complete swarm files from the cache itself.
    std::unique_ptr<ServiceLauncher> StartBehind(NginxFront& front,
                                                 const std::vector<const TorrentSeeder*>& seeders,
                                                 std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--accel-swarm", NginxFront::SwarmPrefix(0), "--public-base",
                                   front.BaseUrl()});
        auto service = Start(seeders, extra);
        front.Start({}, {{service->Port(), service->Port8080()}}, {Cache()});
        return service;
    }

    // GETs the stream from the service itself, not through nginx.
    static HttpReply FetchDirect(ServiceLauncher& service, const StreamAddress& stream,
                                 const std::string& range = {}) {
        return FetchAt(service.Port(), stream, range);
    }

    // Waits until the service hands the stream to nginx (the file is whole
    // and verified in the cache); the last direct reply.
    static HttpReply WaitForRedirect(ServiceLauncher& service, const StreamAddress& stream) {
        HttpReply direct;
        EXPECT_TRUE(PollUntil(
            [&] {
                direct = FetchDirect(service, stream, "bytes=0-0");
                return !direct.Header("x-accel-redirect").empty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(200)))
            << "still sent by the service: " << direct.status;
        return direct;
    }

    ScopedTestHome home_;
};

// The redirect target for a path in the cache: each segment percent-encoded.
std::string SwarmTarget(const std::string& hash, const std::string& storedPath) {
    std::string target = NginxFront::SwarmPrefix(0) + hash;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = storedPath.find('/', start);
        target += "/" + service::PercentEncode(storedPath.substr(start, slash - start));
        if (slash == std::string::npos) {
            return target;
        }
        start = slash + 1;
    }
}

TEST_F(SwarmTest, ListsATorrentItHoldsNoCopyOfFromItsMetadata) {
    ClipSpec spec;
    spec.seconds = 2;
    SeedTorrent torrent;
    torrent.name = "合集 二";
    torrent.singleFile = false;
    torrent.files = {SeedFile{{"正片.mp4"}, 0, GenerateClip(spec)},
                     SeedFile{{"字幕", "正片.srt"}, 3000, {}}, SeedFile{{"空.txt"}, 0, {}}};
    TorrentSeeder seeder(torrent, {});
    auto service = Start({&seeder});

    Json::Value listing = List(*service, seeder.InfoHash());
    ASSERT_EQ(listing["record_num"].asInt(), 3) << listing.toStyledString();
    EXPECT_EQ(listing["info_hash"].asString(), seeder.InfoHash());
    const std::vector<std::string> names = {"正片.mp4", "字幕/正片.srt", "空.txt"};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_EQ(listing["subfile_list"][i]["torrent_index"].asInt(), static_cast<int>(i));
        EXPECT_EQ(service::PercentDecode(listing["subfile_list"][i]["filename"].asString()),
                  names[i]);
    }
    // Upper-case hashes name the same torrent.
    std::string upper = seeder.InfoHash();
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(List(*service, upper)["record_num"].asInt(), 3);

    // The listing downloaded nothing.
    EXPECT_EQ(FolderBytes(Cache()), 0u);

    StreamAddress clip = Address(*service, seeder.InfoHash(), 0);
    ASSERT_EQ(clip.status, 200);
    EXPECT_EQ(clip.json["data"][0]["name"].asString(), "正片.mp4");
    EXPECT_EQ(clip.cookie.rfind("FTN5K=", 0), 0u);
    EXPECT_NE(clip.cookie, "FTN5K=00000000");
    const std::string truth = seeder.FileBytes(0);
    HttpReply whole = Fetch(clip);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Header("content-type"), "video/mp4");
    EXPECT_TRUE(whole.body == truth) << "the clip's bytes differ";

    const std::int64_t size = static_cast<std::int64_t>(truth.size());
    struct RangeCase {
        std::string range;
        int status;
        std::string body;
    };
    const RangeCase cases[] = {
        {Bytes(size - 10, size + 100), 206, truth.substr(truth.size() - 10)},
        {Bytes(size, size + 10), 416, ""},
        {"bytes=-5", 206, truth.substr(truth.size() - 5)},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.range);
        HttpReply reply = Fetch(clip, c.range);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 206) {
            EXPECT_TRUE(reply.body == c.body);
        } else {
            EXPECT_EQ(reply.Header("content-range"), "bytes */" + std::to_string(size));
        }
    }

    // The empty file: an empty reply, and no range of it exists.
    StreamAddress empty = Address(*service, seeder.InfoHash(), 2);
    ASSERT_EQ(empty.status, 200);
    HttpReply emptyWhole = Fetch(empty);
    EXPECT_EQ(emptyWhole.status, 200);
    EXPECT_EQ(emptyWhole.body, "");
    EXPECT_EQ(Fetch(empty, "bytes=0-").status, 416);

    // A file index the torrent does not have, and a stream without its cookie.
    StreamAddress missing = Address(*service, seeder.InfoHash(), 7);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.cookie, "FTN5K=00000000");
    int port = 0;
    std::string target;
    ASSERT_TRUE(SplitUrl(clip.url, port, target));
    EXPECT_EQ(Get(port, target).status, 403);
}

TEST_F(SwarmTest, ARangeInTheMiddleComesBeforeTheDownloadEnds) {
    // 16 MiB at 1 MiB a second: the whole file would take 16 seconds.
    TorrentSeeder seeder(OneFile("中段.mp4", 16 * kMiB), Throttled(kMiB));
    auto service = Start({&seeder});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    const std::string truth = seeder.FileBytes(0);

    const std::int64_t first = 9 * kMiB + 12345;
    const std::int64_t last = first + 300 * 1024;
    HttpReply reply = Fetch(stream, Bytes(first, last));
    const std::size_t piecesSent = seeder.UploadOrder().size();
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.Header("content-range"), "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(last) + "/" +
                                                 std::to_string(truth.size()));
    EXPECT_TRUE(reply.body == truth.substr(first, last - first + 1)) << "the range's bytes differ";
    EXPECT_LT(piecesSent, static_cast<std::size_t>(seeder.NumPieces()))
        << "the range came only once the whole file was there";
}

TEST_F(SwarmTest, AFarSeekGetsItsBytesBeforeThePiecesInBetween) {
    TorrentSeeder seeder(OneFile("跳转.mp4", 16 * kMiB), Throttled(kMiB));
    auto service = Start({&seeder});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    const std::string truth = seeder.FileBytes(0);

    // The player reads the head of the file, then jumps near the end.
    HttpReply head = Fetch(stream, Bytes(0, 512 * 1024 - 1));
    ASSERT_TRUE(head.body == truth.substr(0, 512 * 1024));
    const std::vector<int> beforeSeek = seeder.UploadOrder();

    const std::int64_t far = 14 * kMiB + 1000;
    const int farPiece = static_cast<int>(far / kPiece);
    auto start = Clock::now();
    HttpReply jump = Fetch(stream, Bytes(far, far + 100 * 1024));
    const double seconds = SecondsSince(start);
    const std::vector<int> order = seeder.UploadOrder();
    ASSERT_EQ(jump.status, 206);
    EXPECT_TRUE(jump.body == truth.substr(far, 100 * 1024 + 1)) << "the far bytes differ";

    std::string recorded;
    for (int piece : order) {
        recorded += std::to_string(piece) + " ";
    }
    std::cout << "pieces in the order the seeder sent them: " << recorded << "\n"
              << "the far range took " << seconds << " s\n";
    RecordProperty("upload_order", recorded);

    // Read in file order, the far piece would come after every piece
    // between the head and it: at 1 MiB a second that is 12 seconds. It
    // came first; few of the pieces in between had been sent by then.
    const int betweenFirst =
        beforeSeek.empty() ? 2 : *std::max_element(beforeSeek.begin(), beforeSeek.end()) + 1;
    int betweenSent = 0;
    for (int piece : order) {
        betweenSent += piece >= betweenFirst && piece < farPiece;
    }
    EXPECT_LT(betweenSent, (farPiece - betweenFirst) / 2) << recorded;
    auto farAt = std::find(order.begin(), order.end(), farPiece);
    auto lastBetweenAt = std::find(order.begin(), order.end(), farPiece - 1);
    EXPECT_TRUE(farAt != order.end());
    EXPECT_TRUE(lastBetweenAt == order.end() || farAt < lastBetweenAt) << recorded;
}

TEST_F(SwarmTest, ACorruptSeedersBadPieceIsNeverServed) {
    const SeedTorrent torrent = OneFile("坏块.mp4", 4 * kMiB);
    const int bad = 5;
    TorrentSeeder::Options corruptOptions;
    corruptOptions.corruptPieces = {bad};
    TorrentSeeder corrupt(torrent, corruptOptions);
    // The same torrent, honest, but it only starts seeding later.
    TorrentSeeder::Options laterOptions;
    laterOptions.seedNow = false;
    TorrentSeeder honest(torrent, laterOptions);
    ASSERT_EQ(corrupt.InfoHash(), honest.InfoHash());
    auto service = Start({&corrupt, &honest});
    StreamAddress stream = Open(*service, corrupt.InfoHash(), 0);
    const std::string truth = honest.FileBytes(0);

    // Only the corrupt seeder has the piece. The reply ends (once the read
    // gave up waiting) before the piece starts: what came is true bytes.
    // The seeder, banned for the bad piece, may not finish the one before.
    const std::int64_t first = (bad - 1) * kPiece;
    const std::int64_t last = (bad + 2) * kPiece - 1;
    auto start = Clock::now();
    HttpReply cut = Fetch(stream, Bytes(first, last));
    EXPECT_EQ(cut.status, 206);
    EXPECT_LE(cut.body.size(), static_cast<std::size_t>(kPiece))
        << "bytes of the bad piece were served";
    EXPECT_TRUE(cut.body == truth.substr(first, cut.body.size())) << "the bytes differ";
    EXPECT_TRUE(corrupt.Uploaded(bad)) << "the corrupt seeder was never asked for the piece";
    EXPECT_GE(SecondsSince(start), 9.0);
    EXPECT_LT(SecondsSince(start), 25.0);
    std::cout << "without an honest peer: " << cut.body.size() << " bytes after "
              << SecondsSince(start) << " s\n";

    // Once an honest peer has it, the piece is fetched again and served.
    honest.Seed();
    HttpReply whole;
    EXPECT_TRUE(PollUntil(
        [&] {
            whole = Fetch(stream, Bytes(first, last));
            return whole.body.size() == static_cast<std::size_t>(last - first + 1);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100)));
    EXPECT_TRUE(whole.body == truth.substr(first, last - first + 1)) << "the bytes differ";
    std::cout << "with an honest peer: whole range after " << SecondsSince(start) << " s\n";
}

TEST_F(SwarmTest, NoPeersMeansNoFilesWithinTheMetadataTimeOut) {
    auto service = Start({}, {"--metadata-timeout", "2"});
    const std::string unknown = "0123456789abcdef0123456789abcdef01234567";
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto start = Clock::now();
        Json::Value listing = List(*service, unknown);
        const double seconds = SecondsSince(start);
        EXPECT_EQ(listing["record_num"].asInt(), 0);
        EXPECT_EQ(listing["subfile_list"].size(), 0u);
        EXPECT_NE(listing["info"].asString().find("2 秒内"), std::string::npos)
            << listing.toStyledString();
        EXPECT_GE(seconds, 1.9);
        EXPECT_LT(seconds, 6.0);
    }
    StreamAddress stream = Address(*service, unknown, 0);
    EXPECT_EQ(stream.status, 404);
    EXPECT_EQ(stream.cookie, "FTN5K=00000000");
}

TEST_F(SwarmTest, TheCacheCapHoldsAndNothingIsRemovedUnderAReader) {
    TorrentSeeder a(OneFile("甲.mp4", 6 * kMiB), {});
    TorrentSeeder b(OneFile("乙.mp4", 24 * kMiB), {});
    TorrentSeeder c(OneFile("丙.mp4", 8 * kMiB), {});
    const std::uint64_t cap = 36 * kMiB;
    auto service = Start({&a, &b, &c}, {"--cache-size", "36M"});

    StreamAddress streamA = Open(*service, a.InfoHash(), 0);
    ASSERT_TRUE(Fetch(streamA).body == a.FileBytes(0));
    EXPECT_TRUE(fs::exists(Cache() / a.InfoHash()));

    // B and then C are being played (their players paused, connections
    // open). A + B + C do not fit: A, streamed longest ago, must go.
    HeldStream holdB(Open(*service, b.InfoHash(), 0));
    ASSERT_EQ(holdB.Head().rfind("HTTP/1.1 200", 0), 0u) << holdB.Head();
    ASSERT_EQ(List(*service, c.InfoHash())["record_num"].asInt(), 1);
    StreamAddress streamC;
    EXPECT_TRUE(PollUntil(
        [&] {
            streamC = Address(*service, c.InfoHash(), 0);
            return streamC.status == 200;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500)));
    ASSERT_EQ(streamC.status, 200) << streamC.json.toStyledString();
    HeldStream holdC(streamC);
    EXPECT_TRUE(
        PollUntil([&] { return !fs::exists(Cache() / a.InfoHash()); }, std::chrono::seconds(10)))
        << "A was not removed";
    EXPECT_TRUE(fs::exists(Cache() / b.InfoHash()));
    EXPECT_LE(FolderBytes(Cache()), cap);

    // Everything left is being played: A is refused, and nothing goes.
    ASSERT_EQ(List(*service, a.InfoHash())["record_num"].asInt(), 1);
    StreamAddress refused = Address(*service, a.InfoHash(), 0);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.cookie, "FTN5K=00000000");
    EXPECT_NE(refused.json["info"].asString().find("缓存已满"), std::string::npos)
        << refused.json.toStyledString();
    EXPECT_TRUE(fs::exists(Cache() / b.InfoHash()));
    EXPECT_TRUE(fs::exists(Cache() / c.InfoHash()));

    // C's bytes keep coming while B is held.
    StreamAddress readC = Address(*service, c.InfoHash(), 0);
    EXPECT_TRUE(Fetch(readC).body == c.FileBytes(0));
    EXPECT_LE(FolderBytes(Cache()), cap);
}

TEST_F(SwarmTest, TheLeastRecentlyStreamedTorrentIsPausedForANewOne) {
    auto a = std::make_unique<TorrentSeeder>(OneFile("甲.mp4", 2 * kMiB), TorrentSeeder::Options{});
    TorrentSeeder b(OneFile("乙.mp4", 2 * kMiB), {});
    const std::string hashA = a->InfoHash();
    const std::string truthA = a->FileBytes(0);
    auto service = Start({a.get(), &b}, {"--max-torrents", "1"});
    StreamAddress streamA = Open(*service, hashA, 0);
    ASSERT_TRUE(Fetch(streamA).body == truthA);
    {
        // One torrent may download, and A is being played: B is refused,
        // with the reason.
        HeldStream playing(streamA);
        Json::Value refused = List(*service, b.InfoHash());
        EXPECT_EQ(refused["record_num"].asInt(), 0);
        EXPECT_NE(refused["info"].asString().find("上限"), std::string::npos)
            << refused.toStyledString();
    }
    // A stopped playing: once it has rested, it is paused and B comes in.
    EXPECT_TRUE(PollUntil([&] { return List(*service, b.InfoHash())["record_num"].asInt() == 1; },
                          std::chrono::seconds(30), std::chrono::milliseconds(500)));
    EXPECT_TRUE(Fetch(Address(*service, b.InfoHash(), 0)).body == b.FileBytes(0));

    // Paused, A lost nothing: with its seeder gone, its bytes still come,
    // once B has rested in turn.
    a.reset();
    StreamAddress again;
    EXPECT_TRUE(PollUntil(
        [&] {
            again = Address(*service, hashA, 0);
            return again.status == 200;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500)));
    EXPECT_TRUE(Fetch(again).body == truthA);
}

TEST_F(SwarmTest, ARestartResumesFromTheKeptData) {
    // Throttled, so the first run stops part way through.
    auto seeder =
        std::make_unique<TorrentSeeder>(OneFile("续传.mp4", 8 * kMiB), Throttled(2 * kMiB));
    const std::string hash = seeder->InfoHash();
    const std::string truth = seeder->FileBytes(0);
    {
        auto service = Start({seeder.get()});
        StreamAddress stream = Open(*service, hash, 0);
        ASSERT_TRUE(Fetch(stream, Bytes(0, kMiB - 1)).body == truth.substr(0, kMiB));
        EXPECT_EQ(service->Stop(), 0);
    }
    seeder.reset();  // no peer has the torrent any more
    EXPECT_TRUE(fs::exists(Data() / "swarm" / "resume" / (hash + ".resume")));

    auto service = Start({}, {"--metadata-timeout", "5"});
    auto start = Clock::now();
    Json::Value listing = List(*service, hash);
    EXPECT_LT(SecondsSince(start), 2.0) << "the kept metadata was not used";
    ASSERT_EQ(listing["record_num"].asInt(), 1);
    EXPECT_EQ(service::PercentDecode(listing["subfile_list"][0]["filename"].asString()),
              "续传.mp4");
    StreamAddress stream = Address(*service, hash, 0);
    ASSERT_EQ(stream.status, 200);
    HttpReply kept = Fetch(stream, Bytes(100, kMiB - 1));
    EXPECT_EQ(kept.status, 206);
    EXPECT_TRUE(kept.body == truth.substr(100, kMiB - 100)) << "the kept bytes differ";
}

TEST_F(SwarmTest, AStreamFromTheSwarmKeepsToTheRateLimit) {
    TorrentSeeder seeder(OneFile("限速.mp4", kMiB), {});
    auto service = Start({&seeder}, {"--rate-limit", std::to_string(256 * 1024)});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    // Fetched once unpaced by the swarm (nothing is paced on the seeder's
    // side), the whole MiB at a quarter MiB a second takes about 4 s.
    auto start = Clock::now();
    HttpReply reply = Fetch(stream);
    const double seconds = SecondsSince(start);
    EXPECT_TRUE(reply.body == seeder.FileBytes(0));
    EXPECT_GE(seconds, 3.5);
    EXPECT_LT(seconds, 15.0);
}

TEST_F(SwarmTest, ATorrentOfTenThousandFilesIsListedAndRead) {
    SeedTorrent torrent;
    torrent.name = "万个文件";
    torrent.singleFile = false;
    torrent.pieceSize = 64 * 1024;
    for (int i = 0; i < 10000; ++i) {
        torrent.files.push_back(
            SeedFile{{"目录" + std::to_string(i / 1000), "文件" + std::to_string(i) + ".bin"},
                     50 + i % 97,
                     {}});
    }
    TorrentSeeder seeder(torrent, {});
    auto service = Start({&seeder});
    Json::Value listing = List(*service, seeder.InfoHash());
    ASSERT_EQ(listing["record_num"].asInt(), 10000);
    ASSERT_EQ(listing["subfile_list"].size(), 10000u);
    for (int i : {0, 4321, 9999}) {
        const Json::Value& entry = listing["subfile_list"][i];
        EXPECT_EQ(entry["torrent_index"].asInt(), i);
        EXPECT_EQ(service::PercentDecode(entry["filename"].asString()),
                  "目录" + std::to_string(i / 1000) + "/文件" + std::to_string(i) + ".bin");
    }
    StreamAddress stream = Address(*service, seeder.InfoHash(), 4321);
    ASSERT_EQ(stream.status, 200);
    EXPECT_TRUE(Fetch(stream).body == seeder.FileBytes(4321));
}

TEST_F(SwarmTest, UnsafeNamesWriteNothingOutsideTheCache) {
    SeedTorrent torrent;
    torrent.name = "..";
    torrent.singleFile = false;
    torrent.files = {
        SeedFile{{"..", "escape.bin"}, 5000, {}}, SeedFile{{"..", "..", "..", "up.bin"}, 6000, {}},
        SeedFile{{"a/../../b", "slash.bin"}, 7000, {}}, SeedFile{{"/etc", "abs.bin"}, 8000, {}}};
    TorrentSeeder seeder(torrent, {});
    auto service = Start({&seeder});
    Json::Value listing = List(*service, seeder.InfoHash());
    ASSERT_EQ(listing["record_num"].asInt(), 4) << listing.toStyledString();
    for (int i = 0; i < 4; ++i) {
        std::string name =
            service::PercentDecode(listing["subfile_list"][i]["filename"].asString());
        EXPECT_NE(name.front(), '/') << name;
        for (const std::string& element : service::SplitFields(name, '/')) {
            EXPECT_TRUE(element != ".." && element != "." && !element.empty()) << name;
        }
        StreamAddress stream = Address(*service, seeder.InfoHash(), i);
        ASSERT_EQ(stream.status, 200);
        EXPECT_TRUE(Fetch(stream).body == seeder.FileBytes(i)) << name;
    }
    // Every byte written lies in the torrent's own cache folder.
    const fs::path own = Cache() / seeder.InfoHash();
    for (const auto& entry : fs::recursive_directory_iterator(home_.root() / "sandbox")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path path = entry.path();
        const std::string name = path.filename().string();
        if (name == "escape.bin" || name == "up.bin" || name == "slash.bin" || name == "abs.bin") {
            EXPECT_EQ(path.string().rfind(own.string() + "/", 0), 0u) << path;
        }
    }
    EXPECT_GE(FolderBytes(own), 5000u + 6000u + 7000u + 8000u);
}

// A film of the imported catalogue whose torrent the library does not hold:
// its lookup hands out an address and cookie that stream it from the swarm,
// as the client's catalogue road reads them.
TEST_F(SwarmTest, ACatalogueFilmTheLibraryDoesNotHoldPlaysFromTheSwarm) {
    TorrentSeeder seeder(OneFile("目录外.mp4", 3 * kMiB + 5), {});
    std::string upperHash = seeder.InfoHash();
    for (char& c : upperHash) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Film {
        std::string name;
        std::string sha1;
        std::string torrentHash;
    };
    const std::vector<Film> films = {
        {"目录外", std::string(40, 'a'), upperHash},  // hashes are taken in either case
        {"无人做种", std::string(40, 'b'), std::string(40, 'd')},
        {"坏哈希", std::string(40, 'c'), "not-a-hash"},
    };
    std::string tsv;
    for (const Film& film : films) {
        tsv += film.name + "\t1000\t2026-01-01 00:00:00\t" + film.sha1 + "\t" + film.torrentHash +
               "\t0\n";
    }
    WriteFileBytes(home_.root() / "catalogue.tsv", tsv);
    auto service =
        Start({&seeder}, {"--import-catalogue", (home_.root() / "catalogue.tsv").string(),
                          "--metadata-timeout", "3"});

    HttpReply lookup =
        Get(service->Port(), "/weiyu.php?sha=" + films[0].sha1 + "&filename=blackcat");
    ASSERT_EQ(lookup.status, 200) << lookup.body;
    Json::Value reply = ParseJson(lookup.body);
    StreamAddress stream;
    const std::string comUrl = reply["com_url"].asString();
    stream.url = comUrl.substr(0, comUrl.find("/blackcat"));
    stream.cookie = "FTN5K=" + reply["com_cookie"].asString();
    ASSERT_NE(stream.url.find("/ftn_handler/" + films[0].sha1 + "/"), std::string::npos) << comUrl;

    const std::string truth = seeder.FileBytes(0);
    HttpReply whole = Fetch(stream);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == truth) << "the streamed bytes differ";
    HttpReply part = Fetch(stream, Bytes(2 * kMiB + 1, 2 * kMiB + 100));
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == truth.substr(2 * kMiB + 1, 100));
    StreamAddress noCookie = stream;
    noCookie.cookie = "FTN5K=00000000";
    EXPECT_EQ(Fetch(noCookie).status, 403);

    // Nobody seeds the torrent, or its hash is no hash: no address, and the
    // reply says so without the client's markers.
    for (std::size_t i = 1; i < films.size(); ++i) {
        SCOPED_TRACE(films[i].name);
        HttpReply refused =
            Get(service->Port(), "/weiyu.php?sha=" + films[i].sha1 + "&filename=blackcat");
        EXPECT_EQ(refused.status, 404);
        EXPECT_EQ(refused.body.find("com_url\":"), std::string::npos) << refused.body;
        EXPECT_FALSE(ParseJson(refused.body)["info"].asString().empty()) << refused.body;
    }
}

TEST_F(SwarmTest, BehindNginxARangeOfAFileStillDownloadingIsSentByNginxOnceItsPiecesAreIn) {
    // 16 MiB at 1 MiB a second: the whole file would take 16 seconds.
    TorrentSeeder seeder(OneFile("边下边播.mp4", 16 * kMiB), Throttled(kMiB));
    NginxFront front;
    auto service = StartBehind(front, {&seeder}, {"--rate-limit", "50000000"});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    const std::string truth = seeder.FileBytes(0);
    const std::string total = "/" + std::to_string(truth.size());

    // A bounded range in the middle: the service waits for its pieces and
    // then leaves the bytes to nginx, which sends them from the cache file
    // against the file's whole length.
    const std::int64_t first = 9 * kMiB + 777;
    const std::int64_t last = first + 200 * 1024;
    HttpReply part = Fetch(stream, Bytes(first, last));
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.Header("content-range"),
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + total);
    EXPECT_TRUE(part.body == truth.substr(first, last - first + 1)) << "the range's bytes differ";
    HttpReply direct = FetchDirect(*service, stream, Bytes(first, last));
    EXPECT_EQ(direct.Header("x-accel-redirect"),
              SwarmTarget(seeder.InfoHash(), seeder.StoredPaths()[0]));
    EXPECT_EQ(direct.Header("x-accel-limit-rate"), "50000000");
    EXPECT_TRUE(direct.body.empty()) << direct.body.size() << " bytes sent by the service";

    // Ranges that do not name both ends are answered by the service itself,
    // piece by piece, as it cannot tell how far a reader will go.
    const std::int64_t size = static_cast<std::int64_t>(truth.size());
    for (const std::string& range :
         {std::string("bytes=-100"), "bytes=" + std::to_string(size - 100) + "-"}) {
        SCOPED_TRACE(range);
        HttpReply reply = FetchDirect(*service, stream, range);
        EXPECT_EQ(reply.status, 206);
        EXPECT_EQ(reply.Header("x-accel-redirect"), "");
        EXPECT_TRUE(reply.body == truth.substr(truth.size() - 100)) << "the streamed bytes differ";
    }
    EXPECT_LT(seeder.UploadOrder().size(), static_cast<std::size_t>(seeder.NumPieces()))
        << "the file was complete already; this did not test the downloading path";
}

TEST_F(SwarmTest, BehindNginxViewersReadingAFileStillDownloadingHoldNoServiceThread) {
    // 64 MiB at 2 MiB a second: the file stays incomplete through the test.
    TorrentSeeder seeder(OneFile("慢慢看.mp4", 64 * kMiB), Throttled(2 * kMiB));
    NginxFront front;
    // Two request threads a listener, and viewers paced by nginx so that
    // each held one lasts far longer than the test.
    auto service = StartBehind(front, {&seeder}, {"--threads", "2", "--rate-limit", "50000"});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    const std::string truth = seeder.FileBytes(0);

    const auto start = Clock::now();
    std::vector<std::unique_ptr<HeldStream>> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(std::make_unique<HeldStream>(stream, Bytes(0, kMiB - 1)));
        EXPECT_EQ(held.back()->Head().rfind("HTTP/1.1 206", 0), 0u) << i << held.back()->Head();
    }
    // Six times the service's threads are reading; a new viewer still gets
    // its first bytes at once.
    HttpReply fresh = Fetch(stream, Bytes(kMiB, kMiB + 99));
    EXPECT_LT(SecondsSince(start), 10.0) << "viewers waited for the service's threads";
    EXPECT_EQ(fresh.status, 206);
    EXPECT_TRUE(fresh.body == truth.substr(kMiB, 100)) << "the new viewer's bytes differ";
    EXPECT_LT(seeder.UploadOrder().size(), static_cast<std::size_t>(seeder.NumPieces()))
        << "the file was complete already; this did not test the downloading path";
}

TEST_F(SwarmTest, BehindNginxOnlyHalfTheThreadsWaitForPiecesTheRestAreToldToAskAgain) {
    // 16 MiB at 64 KiB a second: the first piece, which the download brings
    // first, takes seconds to come.
    TorrentSeeder seeder(OneFile("等一等.mp4", 16 * kMiB), Throttled(64 * 1024));
    NginxFront front;
    // Two request threads a listener: one of them may wait for pieces.
    auto service = StartBehind(front, {&seeder}, {"--threads", "2"});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    const std::string truth = seeder.FileBytes(0);
    // A piece given its deadline in the first moments after the file was
    // chosen can stay unrequested for good on so slow a swarm (about one run
    // in three); this test is about the waiting slots, so it starts once the
    // download runs.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    HttpReply waited;
    std::thread first([&] { waited = Fetch(stream, Bytes(0, 1000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Another range not there yet, while the first waits: told at once to
    // ask again in a second, with its thread free.
    const std::int64_t other = 2000;
    const auto asked = Clock::now();
    HttpReply told = Fetch(stream, Bytes(other, other + 1000));
    EXPECT_LT(SecondsSince(asked), 1.0);
    EXPECT_EQ(told.status, 503);
    EXPECT_EQ(told.Header("retry-after"), "1");
    first.join();
    EXPECT_EQ(waited.status, 206);
    EXPECT_TRUE(waited.body == truth.substr(0, 1001)) << "the waited range's bytes differ";

    // Asked again, it comes.
    HttpReply again;
    EXPECT_TRUE(PollUntil(
        [&] {
            again = Fetch(stream, Bytes(other, other + 1000));
            return again.status != 503;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(1000)));
    EXPECT_EQ(again.status, 206);
    EXPECT_TRUE(again.body == truth.substr(other, 1001)) << "the range's bytes differ";
}

TEST_F(SwarmTest, BehindNginxOneOfTwoInstancesFetchesAFilmAndTheOtherTakesOverWhenItDies) {
    // 24 MiB at 2 MiB a second: still downloading while it is read.
    TorrentSeeder seeder(OneFile("两处.mp4", 24 * kMiB), Throttled(2 * kMiB));
    const std::string truth = seeder.FileBytes(0);
    NginxFront front;
    const fs::path key = home_.root() / "sandbox" / "pair.key";
    WriteFileBytes(key, "the key both instances of the pair share\n");
    std::vector<std::unique_ptr<ServiceLauncher>> pair;
    std::vector<fs::path> caches;
    for (int i = 0; i < 2; ++i) {
        const fs::path data = home_.root() / "sandbox" / ("instance" + std::to_string(i));
        caches.push_back(data / "swarm" / "cache");
        pair.push_back(Start(
            {&seeder}, {"--data", data.string(), "--cookie-key", key.string(), "--accel-swarm",
                        NginxFront::SwarmPrefix(i), "--public-base", front.BaseUrl()}));
    }
    front.Start({},
                {{pair[0]->Port(), pair[0]->Port8080()}, {pair[1]->Port(), pair[1]->Port8080()}},
                caches);

    // The listing, the address and every range through nginx.
    HttpReply listing = Get(front.Port(), "/jx.php?hash=" + seeder.InfoHash());
    ASSERT_EQ(ParseJson(listing.body)["record_num"].asInt(), 1) << listing.body;
    HttpReply address = Get(
        front.Port8080(), "/zazaderazud/zazaderazudServer?hash=" + seeder.InfoHash() + "&index=0");
    StreamAddress stream;
    stream.json = ParseJson(address.body);
    stream.url = stream.json["data"][0]["url"].asString();
    stream.cookie = stream.json["data"][0]["cookie"].asString();
    const std::int64_t step = 512 * 1024;
    auto readRanges = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t offset = from; offset < to; offset += step) {
            SCOPED_TRACE(offset);
            HttpReply part = Fetch(stream, Bytes(offset, offset + step - 1));
            ASSERT_EQ(part.status, 206);
            ASSERT_TRUE(part.body == truth.substr(offset, step)) << "the range's bytes differ";
        }
    };
    readRanges(0, 4 * kMiB);

    // One instance fetched the film; the other never heard of it.
    const fs::path folder0 = caches[0] / seeder.InfoHash();
    const fs::path folder1 = caches[1] / seeder.InfoHash();
    ASSERT_NE(fs::exists(folder0), fs::exists(folder1)) << "both or neither instance fetched it";
    const int owner = fs::exists(folder0) ? 0 : 1;
    EXPECT_LT(seeder.UploadOrder().size(), static_cast<std::size_t>(seeder.NumPieces()))
        << "the file was complete already; this did not test the downloading path";

    // The owner dies; the next ranges go to the other, which fetches the
    // film from the swarm itself.
    ASSERT_EQ(::kill(pair[owner]->Pid(), SIGKILL), 0);
    readRanges(4 * kMiB, 6 * kMiB);
    EXPECT_TRUE(fs::exists(caches[1 - owner] / seeder.InfoHash()));
}

TEST_F(SwarmTest, BehindNginxACompleteFileIsSentByNginxFromTheCache) {
    // A folder and names that need encoding; only the first file is streamed,
    // so the torrent as a whole never completes.
    SeedTorrent torrent;
    torrent.name = "重看 合集";
    torrent.singleFile = false;
    torrent.files = {SeedFile{{"正片 #1%.mp4"}, 3 * kMiB + 1000, {}},
                     SeedFile{{"字幕.srt"}, 3000, {}}, SeedFile{{"花絮.mp4"}, 2 * kMiB, {}}};
    TorrentSeeder seeder(torrent, {});
    NginxFront front;
    auto service = StartBehind(front, {&seeder}, {"--rate-limit", "50000000"});
    StreamAddress stream = Open(*service, seeder.InfoHash(), 0);
    const std::string truth = seeder.FileBytes(0);

    // The first viewer's read downloads the file through the service.
    HttpReply first = Fetch(stream);
    ASSERT_EQ(first.status, 200);
    ASSERT_TRUE(first.body == truth) << "the first viewing's bytes differ";

    // Whole now: the service checks the cookie and names the file in the
    // cache, sending no byte of it.
    HttpReply direct = WaitForRedirect(*service, stream);
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.Header("x-accel-redirect"),
              SwarmTarget(seeder.InfoHash(), seeder.StoredPaths()[0]));
    EXPECT_EQ(direct.Header("x-accel-limit-rate"), "50000000");
    EXPECT_TRUE(direct.body.empty()) << direct.body.size() << " bytes sent by the service";

    // Through nginx: the whole file and its ranges from the cache.
    HttpReply whole = Fetch(stream);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == truth) << "the bytes nginx sent differ";
    EXPECT_NE(whole.Header("server").find("nginx"), std::string::npos);
    const std::int64_t size = static_cast<std::int64_t>(truth.size());
    struct RangeCase {
        std::string range;
        int status;
        std::int64_t first;
        std::int64_t length;
    };
    const RangeCase cases[] = {
        {"bytes=0-0", 206, 0, 1},
        {Bytes(kPiece - 5, kPiece + 4), 206, kPiece - 5, 10},
        {"bytes=-100", 206, size - 100, 100},
        {Bytes(2 * kMiB + 3, size + 50), 206, 2 * kMiB + 3, size - 2 * kMiB - 3},
        {Bytes(size, size + 10), 416, 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.range);
        HttpReply reply = Fetch(stream, c.range);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 206) {
            EXPECT_TRUE(reply.body == truth.substr(c.first, c.length))
                << "the range's bytes differ";
        }
    }

    // The cookie is still checked, and the cache is reached only through
    // the service's redirect.
    StreamAddress forged = stream;
    forged.cookie = "FTN5K=AAAAAAAA";
    EXPECT_EQ(Fetch(forged).status, 403);
    EXPECT_EQ(Get(front.Port(), SwarmTarget(seeder.InfoHash(), seeder.StoredPaths()[0])).status,
              404);

    // The neighbours came in part with the first file's last piece, kept
    // aside while nobody had chosen them. Chosen now, their bytes are right
    // at once, whether nginx sends them from the file or the service does:
    // the small one lies whole in that piece and is complete the moment it
    // is chosen.
    StreamAddress extra = Open(*service, seeder.InfoHash(), 2);
    HttpReply extraHead = Fetch(extra, "bytes=0-99");
    EXPECT_EQ(extraHead.status, 206);
    EXPECT_TRUE(extraHead.body == seeder.FileBytes(2).substr(0, 100)) << "the head's bytes differ";
    StreamAddress subtitles = Open(*service, seeder.InfoHash(), 1);
    HttpReply subtitlesNow = Fetch(subtitles);
    EXPECT_EQ(subtitlesNow.status, 200);
    EXPECT_TRUE(subtitlesNow.body == seeder.FileBytes(1)) << "the subtitles' bytes differ";
    EXPECT_EQ(WaitForRedirect(*service, subtitles).Header("x-accel-redirect"),
              SwarmTarget(seeder.InfoHash(), seeder.StoredPaths()[1]));
    EXPECT_TRUE(Fetch(subtitles).body == seeder.FileBytes(1)) << "nginx sent other bytes";
}

TEST_F(SwarmTest, BehindNginxAFileSentByNginxCountsAsStreamed) {
    TorrentSeeder a(OneFile("甲.mp4", 2 * kMiB), {});
    TorrentSeeder b(OneFile("乙.mp4", 2 * kMiB), {});
    NginxFront front;
    auto service = StartBehind(front, {&a, &b}, {"--max-torrents", "1"});
    StreamAddress streamA = Open(*service, a.InfoHash(), 0);
    ASSERT_TRUE(Fetch(streamA).body == a.FileBytes(0));
    WaitForRedirect(*service, streamA);

    // A rests past the service's grace for a player's reconnects (10 s)...
    std::this_thread::sleep_for(std::chrono::seconds(11));
    // ...then a viewer plays it through nginx: A is being streamed again, so
    // with one torrent allowed at once B has to wait.
    HttpReply again = Fetch(streamA, "bytes=100-199");
    EXPECT_EQ(again.status, 206);
    EXPECT_TRUE(again.body == a.FileBytes(0).substr(100, 100));
    Json::Value refused = List(*service, b.InfoHash());
    EXPECT_EQ(refused["record_num"].asInt(), 0) << "A was paused while a viewer played it";
    EXPECT_NE(refused["info"].asString().find("上限"), std::string::npos)
        << refused.toStyledString();

    // Once A has rested, B comes in; A, paused, still goes out through nginx
    // whole from the cache.
    EXPECT_TRUE(PollUntil([&] { return List(*service, b.InfoHash())["record_num"].asInt() == 1; },
                          std::chrono::seconds(30), std::chrono::milliseconds(500)));
    EXPECT_TRUE(Fetch(Address(*service, b.InfoHash(), 0)).body == b.FileBytes(0));
    EXPECT_TRUE(Fetch(streamA).body == a.FileBytes(0));
}

}  // namespace
}  // namespace zunvo::test

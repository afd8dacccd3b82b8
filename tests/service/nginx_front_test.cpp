// The service behind nginx: it checks the cookie and names the file with
// X-Accel-Redirect, nginx sends the bytes, so held streams hold no thread of
// the service.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "nginx_front.h"
#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

class NginxFrontTest : public ServiceTest {
protected:
    std::unique_ptr<ServiceLauncher> Behind(NginxFront& front, std::vector<std::string> arguments) {
        ServiceLauncher::Options options;
        options.library = Library();
        options.extraArguments = {"--no-swarm", "--accel-redirect", NginxFront::kLibraryPrefix,
                                  "--public-base", front.BaseUrl()};
        options.extraArguments.insert(options.extraArguments.end(), arguments.begin(),
                                      arguments.end());
        auto instance = std::make_unique<ServiceLauncher>(options);
        front.Start(Library(), {{instance->Port(), instance->Port8080()}});
        return instance;
    }
    struct Stream {
        std::string target;
        std::string cookie;
    };
    Stream StreamOf(int port, const std::string& film) {
        Json::Value found = ParseJson(
            Get(port, "/zazaderazud/zazaderazudSeach?name=" + Encode(film) + "&page=1").body);
        EXPECT_EQ(found["data"].size(), 1u) << film;
        Json::Value reply = ParseJson(Get(port, "/zazaderazud/zazaderazudServer?hash=" +
                                                    found["data"][0]["torrent_hash"].asString() +
                                                    "&index=0")
                                          .body);
        Stream stream;
        int ignored = 0;
        EXPECT_TRUE(SplitUrl(reply["data"][0]["url"].asString(), ignored, stream.target));
        stream.cookie = "Cookie: " + reply["data"][0]["cookie"].asString();
        return stream;
    }
};

TEST_F(NginxFrontTest, TheServiceChecksTheCookieAndNginxSendsTheFile) {
    NginxFront front;
    auto instance = Behind(front, {"--rate-limit", "5000000"});
    const std::string bytes = ReadFileBytes(Library() / "大文件.mp4");
    Stream stream = StreamOf(front.Port8080(), "大文件");

    // Straight from the service: the checked path and the pace, no bytes.
    HttpReply direct = Get(instance->Port(), stream.target, {stream.cookie});
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.Header("x-accel-redirect"),
              std::string(NginxFront::kLibraryPrefix) + Encode("大文件.mp4"));
    EXPECT_EQ(direct.Header("x-accel-limit-rate"), "5000000");
    EXPECT_TRUE(direct.body.empty());

    // Through nginx: whole file, ranges, and the refusals.
    HttpReply whole = Get(front.Port(), stream.target, {stream.cookie});
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == bytes);
    EXPECT_NE(whole.Header("server").find("nginx"), std::string::npos);
    struct Case {
        std::string range;
        int status;
        std::size_t first;
        std::size_t length;
    };
    const Case cases[] = {
        {"bytes=0-0", 206, 0, 1},
        {"bytes=1000000-1999999", 206, 1000000, 1000000},
        {"bytes=-100", 206, bytes.size() - 100, 100},
        {"bytes=3000000-", 206, 3000000, bytes.size() - 3000000},
        {"bytes=9999999-", 416, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        HttpReply part = Get(front.Port(), stream.target, {stream.cookie, "Range: " + c.range});
        EXPECT_EQ(part.status, c.status);
        if (c.status == 206) {
            EXPECT_TRUE(part.body == bytes.substr(c.first, c.length));
        }
    }
    for (const std::string& cookie : {std::string(), std::string("Cookie: FTN5K=AAAAAAAA")}) {
        HttpReply refused =
            Get(front.Port(), stream.target, cookie.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{cookie});
        EXPECT_EQ(refused.status, 403);
        EXPECT_LT(refused.body.size(), 200u);
    }
    // The library is reached only through the service's redirect.
    EXPECT_EQ(Get(front.Port(), std::string(NginxFront::kLibraryPrefix) + Encode("大文件.mp4"))
                  .status,
              404);

    // The catalogue road, a name in a folder with non-ASCII bytes.
    Json::Value found = ParseJson(
        Get(front.Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("合集 乙") + "&page=1")
            .body);
    ASSERT_EQ(found["data"].size(), 1u);
    HttpReply lookup = Get(front.Port(), "/weiyu.php?sha=" + found["data"][0]["sha1"].asString() +
                                             "&filename=blackcat");
    const std::size_t start = lookup.body.find("com_url\":") + 10;
    const std::size_t end = lookup.body.find("/blackcat");
    ASSERT_LT(start, end) << lookup.body;
    std::string target;
    int ignored = 0;
    ASSERT_TRUE(SplitUrl(lookup.body.substr(start, end - start), ignored, target));
    const std::string cookie =
        "Cookie: FTN5K=" + lookup.body.substr(lookup.body.find("com_cookie\":") + 12, 9);
    HttpReply film = Get(front.Port(), target, {cookie});
    EXPECT_EQ(film.status, 200);
    EXPECT_TRUE(film.body == ReadFileBytes(Library() / "合集" / "乙.mp4"));
}

// Opens a stream through nginx and reads only its status line, leaving the
// rest unread; returns the socket (or -1).
int HoldStream(int port, const std::string& target, const std::string& cookie,
               std::string& statusLine) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int small = 4096;  // a slow reader: a small window fills at once
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie +
                                "\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    char buffer[64];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    statusLine = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    statusLine = statusLine.substr(0, statusLine.find('\r'));
    return fd;
}

TEST_F(NginxFrontTest, HeldStreamsLeaveTheServiceFreeForNewViewers) {
    NginxFront front;
    // Two request threads a listener, and streams paced so that each of the
    // held ones lasts far longer than the test.
    auto instance = Behind(front, {"--threads", "2", "--rate-limit", "50000"});
    Stream stream = StreamOf(front.Port8080(), "大文件");
    std::vector<int> held;
    for (int i = 0; i < 24; ++i) {
        std::string statusLine;
        int fd = HoldStream(front.Port(), stream.target, stream.cookie, statusLine);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        EXPECT_EQ(statusLine, "HTTP/1.1 200 OK") << i;
    }
    // Twelve times the service's threads are streaming; a new viewer still
    // gets a search, an address and the first bytes of its stream.
    Stream fresh = StreamOf(front.Port8080(), "测试影片");
    HttpReply first = Get(front.Port(), fresh.target, {fresh.cookie, "Range: bytes=0-99"});
    EXPECT_EQ(first.status, 206);
    EXPECT_TRUE(first.body == ReadFileBytes(Library() / "测试影片.mp4").substr(0, 100));
    for (int fd : held) {
        ::close(fd);
    }
}

// Raises this process's open-file limit to at least `wanted` (the hard one
// too, which needs root); false when that is refused.
bool RaiseFileLimit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
            limit.rlim_max = wanted;
        }
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    return true;
}

// A connection to 127.0.0.1:port that sends `partial` (maybe nothing) and
// then stays silent; the socket is non-blocking, -1 when it could not connect.
int OpenIdle(int port, const std::string& partial) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (!partial.empty() && ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL) !=
                                 static_cast<ssize_t>(partial.size()))) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Reads what is waiting on a non-blocking socket: true once the peer has
// closed it (end of stream or reset), false while it is still open.
bool ClosedByPeer(int fd) {
    char buffer[4096];
    while (true) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }
}

TEST_F(NginxFrontTest, TenThousandIdleConnectionsTimeOutWithoutStallingViewers) {
    constexpr int kIdle = 10000;
    constexpr int kHeaderTimeout = 8;
    ASSERT_TRUE(RaiseFileLimit(kIdle + 1024)) << "cannot open " << kIdle << " sockets";
    NginxFront front;
    front.SetHeaderTimeout(kHeaderTimeout);
    auto instance = Behind(front, {});
    using Clock = std::chrono::steady_clock;

    // Half send nothing at all, half the start of a request line, and both
    // then wait, as a slow-loris client does, on both listeners.
    struct Idle {
        int fd;
        Clock::time_point opened;
    };
    std::vector<Idle> idle;
    idle.reserve(kIdle);
    for (int i = 0; i < kIdle; ++i) {
        int fd = OpenIdle(i % 4 < 2 ? front.Port() : front.Port8080(),
                          i % 2 ? "GET /zazaderazud/zazaderazudSeach?name=" : "");
        ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
        idle.push_back({fd, Clock::now()});
    }

    // A viewer finds a film, gets its address and the first bytes at once.
    const auto begin = Clock::now();
    Stream fresh = StreamOf(front.Port8080(), "测试影片");
    HttpReply first = Get(front.Port(), fresh.target, {fresh.cookie, "Range: bytes=0-99"});
    const double viewerSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_EQ(first.status, 206);
    EXPECT_TRUE(first.body == ReadFileBytes(Library() / "测试影片.mp4").substr(0, 100));
    EXPECT_LT(viewerSeconds, 3.0);
    // ... while every idle connection is still held open.
    int stillOpen = 0;
    for (const Idle& connection : idle) {
        stillOpen += ClosedByPeer(connection.fd) ? 0 : 1;
    }
    EXPECT_EQ(stillOpen, kIdle);

    // nginx closes each one once its time-out has passed, and not before.
    const auto deadline = Clock::now() + std::chrono::seconds(kHeaderTimeout + 15);
    double shortest = 1e9;
    double longest = 0;
    int closed = 0;
    std::vector<Idle> open = idle;
    while (!open.empty() && Clock::now() < deadline) {
        std::vector<pollfd> watched;
        watched.reserve(open.size());
        for (const Idle& connection : open) {
            watched.push_back({connection.fd, POLLIN | POLLRDHUP, 0});
        }
        if (::poll(watched.data(), watched.size(), 200) <= 0) {
            continue;
        }
        const auto now = Clock::now();
        std::vector<Idle> remaining;
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (watched[i].revents != 0 && ClosedByPeer(open[i].fd)) {
                const double held = std::chrono::duration<double>(now - open[i].opened).count();
                shortest = std::min(shortest, held);
                longest = std::max(longest, held);
                ++closed;
            } else {
                remaining.push_back(open[i]);
            }
        }
        open.swap(remaining);
    }
    EXPECT_EQ(closed, kIdle);
    EXPECT_GE(shortest, kHeaderTimeout - 0.5);
    EXPECT_LT(longest, kHeaderTimeout + 15.0);
    for (const Idle& connection : idle) {
        ::close(connection.fd);
    }
    // The service behind saw none of them and still answers.
    EXPECT_EQ(Get(front.Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("目录片") +
                                         "&page=1")
                  .status,
              200);
}

}  // namespace
}  // namespace zunvo::test

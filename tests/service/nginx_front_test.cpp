// The service behind nginx: it checks the cookie and names the file with
// X-Accel-Redirect, nginx sends the bytes, so held streams hold no thread of
// the service.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace
}  // namespace zunvo::test

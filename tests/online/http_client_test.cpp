/*
 * Tests the HTTP client's three calls against a local HttpTestServer. HttpGet and HttpPost return
 * a curl result code and append the reply body to the caller's string whatever the HTTP status.
 * HttpDelete returns an HttpResponse with status, body and a map of header lines, and it alone
 * reads and writes the cookie jar at platform::CookiePath(). The failure cases are a refused
 * connect, a server that never answers, one that stalls and one that closes early, and each must
 * give a specific curl code, with bytes received before the failure kept. Environment variables
 * steer the client: ZUNVO_CONNECT_TO redirects named hosts, ZUNVO_HTTP_TRACE turns on tracing to
 * standard error, and ZUNVO_HTTP_STALL_SECONDS sets how long a stalled transfer is allowed. A
 * death test checks that shutdown aborts a live transfer and that global cleanup is refused until
 * that transfer has ended.
 */
#include "online/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/paths.h"
#include "platform/workers.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo {
namespace {

using test::HttpReply;
using test::HttpRequestRecord;
using test::HttpTestServer;
using test::ScopedEnv;
using test::ServeOptions;

// A loopback port nobody listens on.
int ClosedPort() {
    // Binding with port 0 lets the kernel pick a free loopback port, and getsockname reads that
    // port back. The socket is closed without ever calling listen, so a later connect to the port
    // is refused, which the tests expect as CURLE_COULDNT_CONNECT.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // sin_port is in network byte order, so ntohs converts it before it is returned.
    return ntohs(address.sin_port);
}

HttpReply Reply(int status, std::string body) {
    return HttpReply::Text(status, std::move(body));
}

// Even 404 and 500 must give result 0 with the body handed back unchanged. HttpGet and HttpPost
// report only transport failures, so the HTTP status never reaches the caller.
TEST(HttpGetPost, ErrorStatusesAreRepliesNotFailures) {
    HttpTestServer server;
    const struct {
        int status;
        const char* body;
    } cases[] = {{200, "{\"ok\":1}"}, {404, "<h1>no such page</h1>"}, {500, "server broke"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Registering the same path again on each pass must replace the earlier handler, otherwise
        // later cases would still get the 200 body.
        server.handle("/page", [&](const HttpRequestRecord&) { return Reply(c.status, c.body); });
        std::string got;
        EXPECT_EQ(HttpGet(server.url("/page"), got), 0);
        EXPECT_EQ(got, c.body);
        std::string posted;
        EXPECT_EQ(HttpPost(server.url("/page"), "a=1", posted), 0);
        EXPECT_EQ(posted, c.body);
    }
}

// Checks what actually goes out on the wire: the method, the target with its query intact, the
// body byte for byte, no User-Agent or Cookie header, and for POST a matching Content-Length and a
// form Content-Type.
TEST(HttpGetPost, RequestsGoOutAsDescribed) {
    HttpTestServer server;
    server.handle("/api", [](const HttpRequestRecord&) { return Reply(200, "ok"); });
    // Bytes above 127, a literal %41, a plus sign and a space must all arrive exactly as given.
    // This shows the client sends the POST body without encoding it.
    const std::string highBytes = "name=\xe5\xbc\xa0\xe4\xb8\x89&pwd=\x80\xff%41+ x";
    const struct {
        const char* name;
        bool post;
        std::string body;
    } cases[] = {
        {"get", false, ""},
        {"empty post", true, ""},
        {"post with bytes above 127", true, highBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes requests()[0] this case's request, and the count of 1 then also
        // shows that the client sent no retry or second request.
        server.clearRequests();
        std::string reply;
        const int result = c.post ? HttpPost(server.url("/api?k=v"), c.body, reply)
                                  : HttpGet(server.url("/api?k=v"), reply);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(server.requestCount(), 1u);
        const HttpRequestRecord request = server.requests()[0];
        EXPECT_EQ(request.method, c.post ? "POST" : "GET");
        EXPECT_EQ(request.target, "/api?k=v");
        EXPECT_EQ(request.body, c.body);
        // header() returns an optional, so false here means the header was absent. HttpDelete,
        // tested below, does send a User-Agent.
        EXPECT_FALSE(request.header("User-Agent"));
        EXPECT_FALSE(request.header("Cookie"));
        if (c.post) {
            // This holds for the empty POST too, where Content-Length must be "0".
            EXPECT_EQ(request.header("Content-Length"), std::to_string(c.body.size()));
            EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
}

// The reply is appended to what the string already holds, never assigned over it. Binary bytes
// must survive, and a second call keeps appending.
TEST(HttpGetPost, ReplyIsAppendedAfterExistingText) {
    HttpTestServer server;
    // The explicit length of 8 keeps the embedded zero bytes, which a plain C-string constructor
    // would stop at. It takes the first eight bytes of the literal.
    const std::string binary("\x00\x01\xfe\xff tail", 8);
    server.serveBytes("/b", binary);
    std::string reply = "before|";
    ASSERT_EQ(HttpGet(server.url("/b"), reply), 0);
    EXPECT_EQ(reply, "before|" + binary);
    // An unregistered path gets the server's 404 with body "Not Found". The call still returns 0,
    // and that body lands after the earlier content.
    ASSERT_EQ(HttpPost(server.url("/nothing"), "", reply), 0);
    EXPECT_EQ(reply, "before|" + binary + "Not Found");
}

// These are the ways the server can fail to deliver a reply. kRefused uses a closed port instead
// of the server.
enum class Breakage { kRefused, kSilent, kStall, kDieMidway };

// code is the result HttpGet and HttpPost must return, and bytesKept is how many 'b' bytes must
// reach the reply before the failure.
struct BrokenCase {
    const char* name;
    Breakage breakage;
    int code;
    std::size_t bytesKept;
};

// Lets gtest print the case by its name rather than as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(HttpBroken, EveryCallEndsWithItsFailure) {
    const BrokenCase& c = GetParam();
    // HttpDelete uses a cookie jar in the data folder, so every test that calls it first sets up a
    // scoped test home.
    test::ScopedTestHome home;
    // Silent and Stall cases expect CURLE_OPERATION_TIMEDOUT, so the client must give up on a
    // stalled transfer. Setting this variable to 1 keeps that wait short.
    ScopedEnv stall("ZUNVO_HTTP_STALL_SECONDS", "1");
    HttpTestServer server;
    // A handler, so that every method meets the same broken delivery.
    ServeOptions options;
    // kRefused keeps the default options because its URL points at ClosedPort, not at this server.
    switch (c.breakage) {
        case Breakage::kSilent:
            options = ServeOptions::Silent();
            break;
        case Breakage::kStall:
            // Stall(10) sends 10 bytes and then nothing more, which matches the StallsMidway
            // case's bytesKept of 10.
            options = ServeOptions::Stall(10);
            break;
        case Breakage::kDieMidway:
            // DieMidway(300) closes the connection after 300 bytes of the 1000-byte body, so the
            // client gets curl's partial-file error with 300 bytes kept.
            options = ServeOptions::DieMidway(300);
            break;
        case Breakage::kRefused:
            break;
    }
    server.handle(
        "/broken", [](const HttpRequestRecord&) { return Reply(200, std::string(1000, 'b')); },
        options);
    const std::string url = c.breakage == Breakage::kRefused
                                ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/broken"
                                : server.url("/broken");
    // Starting from "old" shows that bytes received before the failure are appended rather than
    // discarded. For DiesMidway the result is "old" followed by 300 'b' bytes.
    std::string got = "old";
    EXPECT_EQ(HttpGet(url, got), c.code);
    EXPECT_EQ(got, "old" + std::string(c.bytesKept, 'b'));
    std::string posted;
    EXPECT_EQ(HttpPost(url, "a=b", posted), c.code);
    // HttpDelete hides every transport failure behind code -1 and the fixed body "Failed to
    // query.", with no curl code exposed.
    const HttpResponse deleted = HttpDelete(url);
    EXPECT_EQ(deleted.code, -1);
    EXPECT_EQ(deleted.body, "Failed to query.");
}

// The final lambda names each instantiated test after its case, for example
// Cases/HttpBroken.EveryCallEndsWithItsFailure/Refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpBroken,
    ::testing::Values(BrokenCase{"Refused", Breakage::kRefused, CURLE_COULDNT_CONNECT, 0},
                      BrokenCase{"AcceptsNeverAnswers", Breakage::kSilent, CURLE_OPERATION_TIMEDOUT,
                                 0},
                      BrokenCase{"StallsMidway", Breakage::kStall, CURLE_OPERATION_TIMEDOUT, 10},
                      BrokenCase{"DiesMidway", Breakage::kDieMidway, CURLE_PARTIAL_FILE, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpDelete, UnreachableHostGivesMinusOneAndNoHeaders) {
    test::ScopedTestHome home;
    const HttpResponse response =
        HttpDelete("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/fav?id=1");
    EXPECT_EQ(response.code, -1);
    EXPECT_EQ(response.body, "Failed to query.");
    EXPECT_TRUE(response.headers.empty());
}

// A raw reply lets the test send header lines that a normal reply would never produce.
TEST(HttpDelete, HeaderLinesFollowTheirRules) {
    test::ScopedTestHome home;
    HttpTestServer server;
    server.handle("/fav", [](const HttpRequestRecord&) {
        HttpReply reply;
        reply.raw =
            "HTTP/1.1 202 Accepted Here\r\n"
            "X-Empty:\r\n"
            "X-Spaced \t:   value with  inner space \t\r\n"
            "X-Dup: first\r\n"
            "X-Dup: second\r\n"
            "X-Colons: a:b: c\r\n"
            "Content-Length: 4\r\n"
            "\r\n"
            "done";
        return reply;
    });
    const HttpResponse response = HttpDelete(server.url("/fav?id=7"));
    EXPECT_EQ(response.code, 202);
    EXPECT_EQ(response.body, "done");
    // The status line becomes a key with the value "present". An empty value is kept. Spaces and
    // tabs are trimmed around both the name and the value, but inner spaces stay. A repeated name
    // keeps its last value, and only the first colon splits name from value.
    const std::map<std::string, std::string> expected = {
        {"HTTP/1.1 202 Accepted Here", "present"},
        {"X-Empty", ""},
        {"X-Spaced", "value with  inner space"},
        {"X-Dup", "second"},
        {"X-Colons", "a:b: c"},
        {"Content-Length", "4"},
    };
    EXPECT_EQ(response.headers, expected);
    ASSERT_EQ(server.requestCount(), 1u);
    const HttpRequestRecord request = server.requests()[0];
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, "/fav?id=7");
    // Unlike HttpGet and HttpPost, HttpDelete sends a fixed User-Agent string.
    EXPECT_EQ(request.header("User-Agent"), "restclient-cpp/0.1.2");
}

// HttpDelete stores Set-Cookie values in the jar file and sends them back on later HttpDelete
// calls. HttpGet leaves the jar untouched.
TEST(HttpDelete, CookiesLiveInTheDataFolderJar) {
    test::ScopedTestHome home;
    HttpTestServer server;
    server.handle("/login", [](const HttpRequestRecord&) {
        HttpReply reply = Reply(200, "{}");
        reply.headers = {{"Set-Cookie", "session=abc123; Path=/"},
                         {"Set-Cookie", "uid=42; Path=/"}};
        return reply;
    });
    server.handle("/fav", [](const HttpRequestRecord&) { return Reply(200, "{}"); });
    ASSERT_EQ(HttpDelete(server.url("/login")).code, 200);
    const std::string jar = test::ReadFileBytes(platform::CookiePath());
    // The jar uses curl's cookie-file layout, where the name and value are separated by a tab.
    EXPECT_NE(jar.find("session\tabc123"), std::string::npos) << jar;
    EXPECT_NE(jar.find("uid\t42"), std::string::npos) << jar;
    EXPECT_EQ(platform::CookiePath(), platform::DataFolder() + "/cookie");

    // The second call must send both cookies, read back from the jar, in one Cookie header.
    ASSERT_EQ(HttpDelete(server.url("/fav")).code, 200);
    const auto cookie = server.requests().back().header("Cookie").value_or("");
    EXPECT_NE(cookie.find("session=abc123"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("uid=42"), std::string::npos) << cookie;
    // GET and POST keep out of the jar.
    std::string reply;
    // Only the outgoing request matters here, so the result of HttpGet is ignored.
    HttpGet(server.url("/fav"), reply);
    EXPECT_FALSE(server.requests().back().header("Cookie"));
}

TEST(HttpClient, ConnectToSendsNamedHostsToTheTestServer) {
    HttpTestServer server;
    server.handle("/zazaderazud/x", [](const HttpRequestRecord&) { return Reply(200, "here"); });
    // The value is a comma-separated list of host:port:address:port entries, and only the entry
    // that matches the URL's host and port is used. The other.invalid entry points at port 1 and
    // must be ignored.
    ScopedEnv connectTo("ZUNVO_CONNECT_TO",
                        "other.invalid:80:127.0.0.1:1, service.invalid:8080:127.0.0.1:" +
                            std::to_string(server.port()));
    std::string reply;
    ASSERT_EQ(HttpGet("http://service.invalid:8080/zazaderazud/x?hash=AB", reply), 0);
    EXPECT_EQ(reply, "here");
    const HttpRequestRecord request = server.requests().back();
    // The Host header still carries the name and port from the URL, not the address the connection
    // went to.
    EXPECT_EQ(request.header("Host"), "service.invalid:8080");
    EXPECT_EQ(request.target, "/zazaderazud/x?hash=AB");
}

// The request line "GET /t" must appear on standard error only when ZUNVO_HTTP_TRACE is set.
TEST(HttpClient, TraceGoesToStandardErrorOnlyWhenAsked) {
    HttpTestServer server;
    server.serveBytes("/t", "t");
    for (const bool trace : {false, true}) {
        SCOPED_TRACE(trace);
        // The variable is set only on the tracing pass, and the ScopedEnv resets it when the
        // optional is destroyed at the end of that pass. The unsetenv call removes any value
        // inherited from the environment.
        std::optional<ScopedEnv> env;
        if (trace) {
            env.emplace("ZUNVO_HTTP_TRACE", "1");
        } else {
            unsetenv("ZUNVO_HTTP_TRACE");
        }
        ::testing::internal::CaptureStderr();
        std::string reply;
        HttpGet(server.url("/t"), reply);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("GET /t") != std::string::npos, trace) << err;
    }
}

// Runs in a child process: the shutdown flag is process-wide and final.
[[noreturn]] void ShutdownWhileATransferWaits() {
    // The order matters: the request must reach the server first, so the transfer is live. Cleanup
    // must then be refused, shutdown must stop the worker within 5 s, and the transfer must end as
    // aborted; only after that may cleanup succeed. std::_Exit ends the process without running
    // destructors or atexit handlers, and any failed step exits with 1 and a message.
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::_Exit(1);
    };
    HttpTestServer server;
    server.serveBytes("/silent", "x", ServeOptions::Silent());
    std::promise<int> result;
    // The worker thread runs the blocking GET, and the promise carries its result code back to
    // this thread.
    platform::StartWorker([&] {
        std::string reply;
        result.set_value(HttpGet(server.url("/silent"), reply));
    });
    if (!server.waitForRequests(1)) {
        fail("the request never arrived");
    }
    if (HttpGlobalCleanup()) {
        fail("global cleanup ran under a live transfer");
    }
    if (!platform::RequestShutdownAndWait(std::chrono::seconds(5))) {
        fail("the transfer did not stop on shutdown");
    }
    if (result.get_future().get() != CURLE_ABORTED_BY_CALLBACK) {
        fail("the transfer did not end as aborted");
    }
    if (!HttpGlobalCleanup()) {
        fail("global cleanup refused after the transfer ended");
    }
    std::fprintf(stderr, "stopped cleanly\n");
    std::_Exit(0);
}

// The threadsafe style runs the child by re-executing the test binary. EXPECT_EXIT then requires
// exit code 0 and the final message on standard error.
TEST(HttpClientDeathTest, ShutdownAbortsARunningTransfer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShutdownWhileATransferWaits(), ::testing::ExitedWithCode(0), "stopped cleanly");
}

// With size 1 and count 3, the callback appends 3 bytes and returns 3. A null data or null target
// pointer returns (size_t)-1, which does not equal size * count, and libcurl treats such a return
// as a write error that ends the transfer.
TEST(HttpClient, WriteCallbackRefusesNullTargets) {
    char data[] = "abc";
    std::string reply = "x";
    const struct {
        void* data;
        void* reply;
        std::size_t result;
    } cases[] = {
        {data, &reply, 3},
        {nullptr, &reply, static_cast<std::size_t>(-1)},
        {data, nullptr, static_cast<std::size_t>(-1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpWriteToString(c.data, 1, 3, c.reply), c.result);
    }
    // Only the first case appended anything, so "abc" follows the starting "x".
    EXPECT_EQ(reply, "xabc");
}

}  // namespace
}  // namespace zunvo

/*
 * Tests the HttpTestServer support class using its own plain libcurl client, so the server is
 * checked independently of the product's HTTP client. Fetch builds one easy handle per call from
 * FetchOptions. It collects the body and the raw header text and returns curl's result code and
 * the HTTP status. The small builders Method, Post, LowSpeed and TimeoutMs each start from
 * defaults and set one aspect. The tests cover byte ranges served from memory and from files,
 * HEAD, 404s, cookie checks, the request log, raw replies, handler exceptions and the Silent,
 * Stall, DieMidway and Slow delivery modes. They also cover concurrent clients and a server
 * destroyed while clients still wait.
 */
#include "support/http_test_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace zunvo::test {
namespace {

// code is the transfer result. status stays 0 when no status line arrived, as happens with a
// silent server.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string head;  // the raw header lines
};

// A zero lowSpeedSeconds or timeoutMs means that limit is not set at all. An empty headers list
// sends only curl's default headers.
struct FetchOptions {
    std::string method = "GET";
    std::vector<std::string> headers;
    std::string postBody;
    long lowSpeedSeconds = 0;  // abort below 1 B/s for this long
    long timeoutMs = 0;
    // This pointer is optional, and null skips counting. The counter is atomic because another
    // thread polls it while the transfer runs.
    std::atomic<std::size_t>* arrived = nullptr;  // counts the body's bytes as they come
};

FetchOptions Method(std::string method) {
    FetchOptions options;
    options.method = std::move(method);
    return options;
}

FetchOptions Post(std::string body, std::vector<std::string> headers = {}) {
    FetchOptions options = Method("POST");
    options.postBody = std::move(body);
    options.headers = std::move(headers);
    return options;
}

FetchOptions LowSpeed(long seconds) {
    FetchOptions options;
    options.lowSpeedSeconds = seconds;
    return options;
}

FetchOptions TimeoutMs(long milliseconds) {
    FetchOptions options;
    options.timeoutMs = milliseconds;
    return options;
}

// Returning size * count tells curl that every byte was taken. The same callback collects header
// lines, so head ends up holding each line with its CRLF.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// CURLOPT_WRITEDATA carries a single pointer, so the body string and the optional counter travel
// together in this struct.
struct BodyTarget {
    std::string* body;
    std::atomic<std::size_t>* arrived;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<BodyTarget*>(target);
    if (body->arrived != nullptr) {
        *body->arrived += size * count;
    }
    return Append(data, size, count, body->body);
}

// The unique_ptr frees the handle on every return path. The header list is freed only after
// curl_easy_perform, because curl reads it during the transfer.
Fetched Fetch(const std::string& url, const FetchOptions& options = {}) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    Fetched result;
    curl_slist* list = nullptr;
    for (const auto& header : options.headers) {
        list = curl_slist_append(list, header.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    // body stays on the stack until curl_easy_perform returns, so the pointer handed to curl
    // remains valid for the whole transfer.
    BodyTarget body{&result.body, options.arrived};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &result.head);
    // Without CURLOPT_NOSIGNAL, libcurl may use signals for timeouts, which is not thread-safe,
    // and several tests call Fetch from more than one thread at once.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // HEAD uses NOBODY so that curl does not wait for a body. POST passes the size explicitly
    // rather than relying on strlen. Any other method, such as DELETE, goes through
    // CURLOPT_CUSTOMREQUEST.
    if (options.method == "HEAD") {
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    } else if (options.method == "POST") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, options.postBody.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE,
                         static_cast<long>(options.postBody.size()));
    } else if (options.method != "GET") {
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, options.method.c_str());
    }
    // A limit of 1 byte per second for lowSpeedSeconds seconds makes curl abort a stalled transfer
    // with CURLE_OPERATION_TIMEDOUT.
    if (options.lowSpeedSeconds > 0) {
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    if (options.timeoutMs > 0) {
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, options.timeoutMs);
    }
    result.code = curl_easy_perform(curl.get());
    // This runs after curl_easy_perform even on failure, so status keeps whatever code curl saw,
    // or 0 when there was none.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(list);
    return result;
}

// Requiring the trailing CRLF matches whole lines only. Without it, "Content-Length: 10" would
// also match "Content-Length: 1000".
bool HeadHas(const Fetched& fetched, const std::string& line) {
    return fetched.head.find(line + "\r\n") != std::string::npos;
}

// Produces deterministic test bytes in which bytes 256 apart always differ, because the i / 251
// term then grows by 1 or 2. For example, i = 251 gives (1757 + 1) & 0xff = 222. This way a range
// served from the wrong offset cannot match by chance.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

// first and length describe the slice of the 1000-byte pattern that the reply body must equal.
struct RangeCase {
    const char* name;
    const char* range;  // nullptr: no Range header
    long status;
    std::size_t first;
    std::size_t length;
    const char* contentRange;  // nullptr: none expected
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpTestServerRange : public ::testing::TestWithParam<RangeCase> {};

// serveBytes and serveFile must answer the same Range header identically.
TEST_P(HttpTestServerRange, BytesAndFilesAnswerRangesAlike) {
    const RangeCase& c = GetParam();
    ScopedTestHome home;
    const std::string bytes = Pattern(1000);
    const auto file = home.root() / "data.bin";
    WriteFileBytes(file, bytes);
    HttpTestServer server;
    server.serveBytes("/mem.bin", bytes);
    server.serveFile("/file.bin", file);
    for (const char* path : {"/mem.bin", "/file.bin"}) {
        SCOPED_TRACE(path);
        FetchOptions options;
        if (c.range) {
            options.headers.push_back(std::string("Range: ") + c.range);
        }
        const Fetched got = Fetch(server.url(path), options);
        ASSERT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, c.status);
        EXPECT_TRUE(HeadHas(got, "Accept-Ranges: bytes"));
        if (c.status != 416) {
            EXPECT_EQ(got.body, bytes.substr(c.first, c.length));
            EXPECT_TRUE(HeadHas(got, "Content-Length: " + std::to_string(c.length)));
        }
        if (c.contentRange) {
            EXPECT_TRUE(HeadHas(got, std::string("Content-Range: ") + c.contentRange)) << got.head;
        } else {
            // Without an expected Content-Range, the header must not appear at all, not merely
            // differ.
            EXPECT_EQ(got.head.find("Content-Range"), std::string::npos);
        }
    }
}

// "bytes=-5" is a suffix range covering bytes 995 to 999. An end past the data is clamped, so
// 998-5000 becomes 998-999 with a length of 2. A start at 1000 or beyond gives 416. Multi-range
// requests and units other than bytes are ignored, and the whole body is served with 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpTestServerRange,
    ::testing::Values(RangeCase{"Whole", nullptr, 200, 0, 1000, nullptr},
                      RangeCase{"Middle", "bytes=100-199", 206, 100, 100, "bytes 100-199/1000"},
                      RangeCase{"OpenEnd", "bytes=990-", 206, 990, 10, "bytes 990-999/1000"},
                      RangeCase{"Suffix", "bytes=-5", 206, 995, 5, "bytes 995-999/1000"},
                      RangeCase{"LastBeyondEnd", "bytes=998-5000", 206, 998, 2,
                                "bytes 998-999/1000"},
                      RangeCase{"FirstBeyondEnd", "bytes=1000-", 416, 0, 0, "bytes */1000"},
                      RangeCase{"MultiRangeServedWhole", "bytes=0-1,5-6", 200, 0, 1000, nullptr},
                      RangeCase{"NotBytes", "items=0-1", 200, 0, 1000, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpTestServer, HeadSendsHeadersWithoutBody) {
    HttpTestServer server;
    server.serveBytes("/a", Pattern(300));
    const Fetched got = Fetch(server.url("/a"), Method("HEAD"));
    ASSERT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.status, 200);
    // Content-Length still reports the full 300 bytes even though no body follows.
    EXPECT_TRUE(HeadHas(got, "Content-Length: 300"));
    EXPECT_TRUE(got.body.empty());
    // The connection stays usable after a body-less reply.
    EXPECT_EQ(Fetch(server.url("/a")).body, Pattern(300));
}

TEST(HttpTestServer, UnknownPathIs404AndMissingFileToo) {
    HttpTestServer server;
    // A registered file that does not exist answers 404, the same as an unknown path.
    server.serveFile("/gone", "/nonexistent/zunvo/file");
    EXPECT_EQ(Fetch(server.url("/nothing")).status, 404);
    EXPECT_EQ(Fetch(server.url("/gone")).status, 404);
}

// The cookie must match its exact name and value: a value differing in one character, or with one
// extra character, is refused with 403. It may sit among other cookies in the header, and the body
// arrives only with a 200.
TEST(HttpTestServer, RequiredCookieRefusesOthers) {
    HttpTestServer server;
    server.serveBytes("/v", "video", ServeOptions::Cookie("FTN5K=abcd1234"));
    const struct {
        const char* cookie;
        long status;
    } cases[] = {
        {nullptr, 403},
        {"Cookie: FTN5K=abcd1235", 403},
        {"Cookie: FTN5K=abcd12345", 403},
        {"Cookie: FTN5K=abcd1234", 200},
        {"Cookie: a=b; FTN5K=abcd1234; c=d", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cookie ? c.cookie : "(none)");
        FetchOptions options;
        if (c.cookie) {
            options.headers.push_back(c.cookie);
        }
        const Fetched got = Fetch(server.url("/v"), options);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body == "video", c.status == 200);
    }
}

// The log keeps the query without its '?' and still percent-encoded, and the target is the path
// plus the query. Header lookup ignores case, since "x-test" finds "X-Test". clearRequests empties
// the log.
TEST(HttpTestServer, LogsMethodPathQueryHeadersAndBody) {
    HttpTestServer server;
    server.handle("/api", [](const HttpRequestRecord& r) {
        HttpReply reply = HttpReply::Text(201, "got " + r.body);
        reply.headers.emplace_back("X-Echo", r.query);
        return reply;
    });
    const Fetched got = Fetch(server.url("/api?x=1&y=%E4"), Post("a=b", {"X-Test: one"}));
    EXPECT_EQ(got.status, 201);
    EXPECT_EQ(got.body, "got a=b");
    EXPECT_TRUE(HeadHas(got, "X-Echo: x=1&y=%E4"));
    Fetch(server.url("/api"), Method("DELETE"));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/api");
    EXPECT_EQ(log[0].query, "x=1&y=%E4");
    EXPECT_EQ(log[0].target, "/api?x=1&y=%E4");
    EXPECT_EQ(log[0].header("x-test").value_or(""), "one");
    EXPECT_EQ(log[0].body, "a=b");
    EXPECT_EQ(log[1].method, "DELETE");
    EXPECT_EQ(log[1].query, "");
    EXPECT_FALSE(log[1].header("X-Test"));
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
}

// A 3 MiB body arrives in many pieces, and the handler must see all 3145728 bytes before it
// replies.
TEST(HttpTestServer, LargePostBodyArrivesWhole) {
    HttpTestServer server;
    server.handle("/up", [](const HttpRequestRecord& r) {
        return HttpReply::Text(200, std::to_string(r.body.size()));
    });
    const std::string body(3 * 1024 * 1024, 'q');
    EXPECT_EQ(Fetch(server.url("/up"), Post(body)).body, std::to_string(body.size()));
}

// A raw reply goes out byte for byte, so the spaces inside and after the X-B value survive.
TEST(HttpTestServer, RawReplyIsSentAsGiven) {
    HttpTestServer server;
    server.handle("/raw", [](const HttpRequestRecord&) {
        HttpReply reply;
        reply.raw = "HTTP/1.1 299 Odd\r\nX-A:\r\nX-B:  spaced  \r\nContent-Length: 2\r\n\r\nok";
        return reply;
    });
    const Fetched got = Fetch(server.url("/raw"));
    EXPECT_EQ(got.status, 299);
    EXPECT_EQ(got.body, "ok");
    EXPECT_TRUE(HeadHas(got, "X-B:  spaced  "));
}

// An exception thrown by a handler becomes a 500 whose body is the exception's what() text.
TEST(HttpTestServer, HandlerExceptionBecomes500) {
    HttpTestServer server;
    server.handle("/boom", [](const HttpRequestRecord&) -> HttpReply {
        throw std::runtime_error("broken handler");
    });
    const Fetched got = Fetch(server.url("/boom"));
    EXPECT_EQ(got.status, 500);
    EXPECT_EQ(got.body, "broken handler");
}

// Content-Length announces all 10000 bytes, but the connection closes after 1234. curl therefore
// reports CURLE_PARTIAL_FILE and keeps the bytes it received.
TEST(HttpTestServer, DieMidwayClosesBeforeContentLength) {
    HttpTestServer server;
    server.serveBytes("/d", Pattern(10000), ServeOptions::DieMidway(1234));
    const Fetched got = Fetch(server.url("/d"));
    EXPECT_EQ(got.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(got.body, Pattern(10000).substr(0, 1234));
    EXPECT_TRUE(HeadHas(got, "Content-Length: 10000"));
}

TEST(HttpTestServer, StallSendsSomeBytesThenNothing) {
    HttpTestServer server;
    server.serveBytes("/s", Pattern(5000), ServeOptions::Stall(100));
    // LowSpeed(1) aborts once fewer than 1 byte per second has arrived for a second after the
    // first 100 bytes.
    const Fetched got = Fetch(server.url("/s"), LowSpeed(1));
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.body, Pattern(5000).substr(0, 100));
}

TEST(HttpTestServer, SilentReadsAndLogsButNeverAnswers) {
    HttpTestServer server;
    server.handle(
        "/q", [](const HttpRequestRecord&) { return HttpReply{}; }, ServeOptions::Silent());
    // The silent server reads the request but never replies, so only the 800 ms timeout ends the
    // fetch, with status 0.
    const Fetched got = Fetch(server.url("/q?k=v"), TimeoutMs(800));
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.status, 0);
    // This waits up to 1 s for the request to appear in the log before reading its query.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(1)));
    EXPECT_EQ(server.requests()[0].query, "k=v");
}

// Slow(5000) limits the server to 5000 bytes per second. The 550 ms bound leaves 50 ms of slack
// below the 600 ms minimum.
TEST(HttpTestServer, SlowLimitsThroughput) {
    HttpTestServer server;
    server.serveBytes("/slow", Pattern(3000), ServeOptions::Slow(5000));
    const auto start = std::chrono::steady_clock::now();
    const Fetched got = Fetch(server.url("/slow"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.body, Pattern(3000));
    // 3000 bytes at 5000 B/s cannot arrive in less than 0.6 s.
    EXPECT_GE(elapsed, std::chrono::milliseconds(550));
}

// The joins after the server's scope return only if the destructor ends the stalled and silent
// connections. Both fetches must then fail, and the stalled one must hold exactly the 10 bytes
// sent before the stall.
TEST(HttpTestServer, DestructorReleasesStalledAndSilentClients) {
    Fetched stalled;
    Fetched silent;
    std::atomic<std::size_t> stalledBytes{0};
    FetchOptions watched;
    watched.arrived = &stalledBytes;
    std::thread first;
    std::thread second;
    {
        HttpTestServer server;
        server.serveBytes("/s", Pattern(5000), ServeOptions::Stall(10));
        server.serveBytes("/q", "x", ServeOptions::Silent());
        first = std::thread([&] { stalled = Fetch(server.url("/s"), watched); });
        second = std::thread([&] { silent = Fetch(server.url("/q")); });
        // Waiting for both logged requests ensures both clients are connected before the server is
        // destroyed.
        ASSERT_TRUE(server.waitForRequests(2));
        // A request is logged before its reply goes out: the stalled reply's
        // first bytes reach the client before the server goes.
        PollUntil([&] { return stalledBytes.load() >= 10; }, std::chrono::seconds(10));
    }
    first.join();
    second.join();
    EXPECT_NE(stalled.code, CURLE_OK);
    EXPECT_EQ(stalled.body.size(), 10u);
    EXPECT_NE(silent.code, CURLE_OK);
}

// Eight concurrent clients must each get the 200000-byte body whole, and the log must count all
// eight requests.
TEST(HttpTestServer, ManyClientsAtOnce) {
    HttpTestServer server;
    const std::string bytes = Pattern(200000);
    server.serveBytes("/big", bytes);
    std::vector<std::thread> clients;
    std::vector<Fetched> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        clients.emplace_back([&, i] { results[i] = Fetch(server.url("/big")); });
    }
    for (auto& client : clients) {
        client.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result.code, CURLE_OK);
        // EXPECT_TRUE on the comparison avoids printing 200 KB of bytes if a body differs.
        EXPECT_TRUE(result.body == bytes);
    }
    EXPECT_EQ(server.requestCount(), results.size());
}

}  // namespace
}  // namespace zunvo::test

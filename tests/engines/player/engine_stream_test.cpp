// The engine on HTTP streams from the local test server: the cookie on every
// request, the received-bytes counter, and servers that fail mid-stream.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <limits>
#include <thread>

#include "engine_harness.h"
#include "player/http_stream.h"
#include "support/http_test_server.h"
#include "support/media_generator.h"
#include "support/test_env.h"

namespace zunvo::test {
namespace {

using namespace std::chrono_literals;
constexpr const char* kCookie = "FTN5K=abcd1234";

std::int64_t BytesReceived(const EngineUnderTest& engine) {
    return std::stoll(engine.Config(media::kConfigBytesReceived));
}

std::filesystem::path StreamClip(double seconds) {
    ClipSpec spec;
    spec.seconds = seconds;
    spec.width = 640;
    spec.height = 360;
    spec.videoBitrate = "1M";
    return GenerateClip(spec);
}

// A silent clip of noise, which compresses badly: it takes the whole bitrate.
std::filesystem::path GrainyClip(double seconds, const char* bitrate) {
    ClipSpec spec;
    spec.seconds = seconds;
    spec.width = 640;
    spec.height = 360;
    spec.audio = false;
    spec.videoBitrate = bitrate;
    spec.grain = true;
    return GenerateClip(spec);
}

TEST(EngineStream, SendsTheCookieOnEveryRequestAndCountsBytes) {
    ScopedTestHome home;
    auto clip = StreamClip(4);
    std::string bytes = ReadFileBytes(clip);
    HttpTestServer server;
    // Slow enough that the counter is seen growing, fast enough to play.
    server.serveFile("/stream/v.mp4", clip,
                     ServeOptions::Slow(bytes.size() / 2).withCookie(kCookie));
    EngineUnderTest engine = StartEngine();
    std::int32_t result = 0;
    ASSERT_EQ(engine->SetConfig(media::kConfigStreamCookie, kCookie, &result), media::kEngineOk);
    ASSERT_EQ(engine->Open(server.url("/stream/v.mp4")), media::kEngineOk);

    std::vector<std::int64_t> samples;
    PumpUntil(
        [&] {
            std::int64_t now = BytesReceived(engine);
            if (samples.empty() || samples.back() != now) {
                samples.push_back(now);
            }
            auto states = engine.sink->States();
            return states.size() > 1 && states.back() == media::kEngineStateStopped;
        },
        20s);
    ASSERT_EQ(engine.State(), media::kEngineStateStopped);
    EXPECT_EQ(engine.Config(media::kConfigEndReason), "0");
    EXPECT_EQ(engine.sink->Count(media::kEventOpened), 1);
    // The counter only grows, in several steps, up to at least the whole file.
    ASSERT_GE(samples.size(), 3u);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    EXPECT_GE(samples.back(), static_cast<std::int64_t>(bytes.size()));

    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        auto cookie = request.header("Cookie");
        ASSERT_TRUE(cookie.has_value()) << request.target;
        EXPECT_NE(cookie->find(kCookie), std::string::npos) << *cookie;
    }
}

TEST(EngineStream, SeeksWithRangeRequestsCarryingTheCookie) {
    ScopedTestHome home;
    auto clip = StreamClip(12);
    HttpTestServer server;
    // Slow enough that the seek target has not arrived yet when it is asked for.
    std::size_t size = ReadFileBytes(clip).size();
    server.serveFile("/v.mp4", clip, ServeOptions::Slow(size / 4).withCookie(kCookie));
    EngineUnderTest engine = StartEngine();
    std::int32_t result = 0;
    engine->SetConfig(media::kConfigStreamCookie, kCookie, &result);
    ASSERT_EQ(engine->Open(server.url("/v.mp4")), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(media::kEngineStatePlaying, 10s));
    ASSERT_EQ(engine->Pause(), media::kEngineOk);
    ASSERT_EQ(engine->SetPosition(10000, &result), media::kEngineOk);
    const auto askedForALaterRange = [&server] {
        auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(), [](const HttpRequestRecord& r) {
            return r.header("Range").value_or("").rfind("bytes=", 0) == 0 &&
                   r.header("Range") != "bytes=0-";
        });
    };
    PumpUntil(askedForALaterRange, 10s);
    std::int32_t position = 0;
    engine->GetPosition(&position);
    EXPECT_NEAR(position, 10000, 500);
    ASSERT_EQ(engine->Play(), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(media::kEngineStatePlaying, 2s));
    EXPECT_TRUE(askedForALaterRange());
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Cookie").value_or(""), kCookie);
    }
}

// The requested range "bytes=A-B" as {A, B}; {-1, -1} for anything else.
std::pair<std::int64_t, std::int64_t> BoundedRange(const HttpRequestRecord& request) {
    const std::string range = request.header("Range").value_or("");
    std::int64_t first = -1;
    std::int64_t last = -1;
    char end = 0;
    if (std::sscanf(range.c_str(), "bytes=%ld-%ld%c", &first, &last, &end) != 2 || last < first) {
        return {-1, -1};
    }
    return {first, last};
}

// Where the servers below that wait for bytes start to answer otherwise.
constexpr std::int64_t kEdge = 2 * player::HttpStream::kFirstRangeBytes;

// The bytes of a grainy 5 Mbit/s clip, for handlers to answer from.
std::shared_ptr<const std::string> GrainyClipBytes(double seconds) {
    return std::make_shared<const std::string>(ReadFileBytes(GrainyClip(seconds, "5M")));
}

// The answer to a request for a bounded range of `bytes`: 206 with the
// range, at most `longest` bytes of it, or 416 when it is not one.
HttpReply RangeReply(const std::string& bytes, const HttpRequestRecord& request,
                     std::int64_t longest = std::numeric_limits<std::int64_t>::max()) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto [first, last] = BoundedRange(request);
    if (first < 0 || first >= size) {
        return HttpReply::Text(416, "");
    }
    const std::int64_t end = first + std::min({last - first, size - 1 - first, longest - 1});
    HttpReply reply;
    reply.status = 206;
    reply.headers = {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                           std::to_string(end) + "/" + std::to_string(size)}};
    reply.body =
        bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first + 1));
    return reply;
}

bool PlaysToTheEnd(EngineUnderTest& engine, const std::string& url) {
    if (engine->Open(url) != media::kEngineOk) {
        return false;
    }
    PumpUntil(
        [&] {
            auto states = engine.sink->States();
            return states.size() > 1 && states.back() == media::kEngineStateStopped;
        },
        20s);
    return engine.State() == media::kEngineStateStopped &&
           engine.Config(media::kConfigEndReason) == "0";
}

TEST(EngineStream, ReadsInBoundedRangesThatGrowAndFollowEachOther) {
    ScopedTestHome home;
    auto clip = GrainyClip(6, "5M");
    const std::string bytes = ReadFileBytes(clip);
    const auto size = static_cast<std::int64_t>(bytes.size());
    ASSERT_GT(size, 8 * player::HttpStream::kFirstRangeBytes);
    HttpTestServer server;
    server.serveFile("/v.mp4", clip);
    EngineUnderTest engine = StartEngine();
    ASSERT_TRUE(PlaysToTheEnd(engine, server.url("/v.mp4")));

    // Every request names where it ends, within the largest range; the first
    // is the small one, and a range that follows the last one right on is
    // twice as long (up to the largest, and cut at the end of the file).
    auto requests = server.requests();
    ASSERT_GE(requests.size(), 3u);
    std::vector<bool> covered(static_cast<std::size_t>(size), false);
    std::pair<std::int64_t, std::int64_t> previous{-1, -1};
    for (const auto& request : requests) {
        SCOPED_TRACE(request.header("Range").value_or("no Range"));
        const auto [first, last] = BoundedRange(request);
        ASSERT_GE(first, 0);
        EXPECT_LE(last - first + 1, player::HttpStream::kLargestRangeBytes);
        if (previous.first >= 0 && first == previous.second + 1 && last < size - 1) {
            EXPECT_EQ(last - first + 1, std::min(2 * (previous.second - previous.first + 1),
                                                 player::HttpStream::kLargestRangeBytes));
        }
        std::fill(covered.begin() + first, covered.begin() + std::min(last + 1, size), true);
        previous = {first, last};
    }
    EXPECT_EQ(BoundedRange(requests.front()),
              std::make_pair(std::int64_t{0}, player::HttpStream::kFirstRangeBytes - 1));
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](bool b) { return b; }))
        << "some bytes of the file were never asked for";
}

TEST(EngineStream, ARangeSlowToAnswerIsFollowedByASmallOne) {
    ScopedTestHome home;
    const auto bytes = GrainyClipBytes(6);
    const auto size = static_cast<std::int64_t>(bytes->size());
    ASSERT_GT(size, 4 * kEdge);
    // Past the edge, every range waits before its answer, as a server
    // waiting for the bytes to come in from elsewhere does.
    HttpTestServer server;
    server.handle("/edge.mp4", [bytes](const HttpRequestRecord& request) {
        if (BoundedRange(request).first >= kEdge) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return RangeReply(*bytes, request);
    });
    EngineUnderTest engine = StartEngine();
    ASSERT_TRUE(PlaysToTheEnd(engine, server.url("/edge.mp4")));

    // Before the edge the ranges grow; each range after a slow answer that
    // follows it right on is the small one again.
    auto requests = server.requests();
    ASSERT_GE(requests.size(), 4u);
    std::int64_t previousEnd = -1;
    bool previousSlow = false;
    int smallAfterSlow = 0;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.header("Range").value_or("no Range"));
        const auto [first, last] = BoundedRange(request);
        ASSERT_GE(first, 0);
        if (previousSlow && first == previousEnd + 1 && last < size - 1) {
            EXPECT_EQ(last - first + 1, player::HttpStream::kFirstRangeBytes);
            ++smallAfterSlow;
        }
        previousEnd = last;
        previousSlow = first >= kEdge;
    }
    EXPECT_GE(smallAfterSlow, 3) << "too few ranges followed a slow one to tell";
}

// Servers that answer a range otherwise than asked: the whole file, or a
// shorter range than asked for.
TEST(EngineStream, PlaysFromServersThatAnswerRangesTheirOwnWay) {
    ScopedTestHome home;
    auto clip = StreamClip(4);
    const auto bytes = std::make_shared<const std::string>(ReadFileBytes(clip));
    const auto size = static_cast<std::int64_t>(bytes->size());
    HttpTestServer server;
    server.handle("/whole.mp4", [bytes](const HttpRequestRecord&) {
        HttpReply reply;
        reply.body = *bytes;
        return reply;
    });
    // Never more than 100,000 bytes at once.
    server.handle("/short.mp4", [bytes](const HttpRequestRecord& request) {
        return RangeReply(*bytes, request, 100000);
    });
    for (const char* path : {"/whole.mp4", "/short.mp4"}) {
        SCOPED_TRACE(path);
        EngineUnderTest engine = StartEngine();
        EXPECT_TRUE(PlaysToTheEnd(engine, server.url(path)));
        EXPECT_GE(BytesReceived(engine), size);
    }
}

TEST(EngineStream, ReportsBufferingWhenTheServerIsSlowerThanTheVideo) {
    ScopedTestHome home;
    auto clip = StreamClip(4);
    std::size_t size = ReadFileBytes(clip).size();
    HttpTestServer server;
    // A quarter of the clip's rate: playback must wait for data.
    server.serveFile("/v.mp4", clip, ServeOptions::Slow(size / 16));
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(server.url("/v.mp4")), media::kEngineOk);
    ASSERT_TRUE(PumpUntil([&] { return engine.sink->Count(media::kEventBuffering) >= 2; }, 20s));
    for (const auto& event : engine.sink->events()) {
        if (event.id == media::kEventBuffering) {
            EXPECT_GE(event.Int(0), 0);
            EXPECT_LE(event.Int(0), 100);
        }
    }
    engine->Close();
}

TEST(EngineStream, AStreamStillConnectingNeverHoldsUpTheNextOpenOrTheEnd) {
    ScopedTestHome home;
    HttpTestServer server;
    server.serveBytes("/never", "", ServeOptions::Silent());
    ClipSpec spec;
    spec.seconds = 2;
    auto clip = GenerateClip(spec);
    EngineUnderTest engine = StartEngine();  // the default stall limit: 15 s
    ASSERT_EQ(engine->Open(server.url("/never")), media::kEngineOk);
    ASSERT_TRUE(PumpUntil([&] { return server.requestCount() >= 1; }, 10s));
    ASSERT_EQ(engine->Close(), media::kEngineOk);
    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    // Well within the stall limit: the waiting reader gave up when closed.
    EXPECT_TRUE(PumpUntil([&] { return engine.sink->Count(media::kEventOpened) == 1; }, 5s));

    ASSERT_EQ(engine->Open(server.url("/never")), media::kEngineOk);
    ASSERT_TRUE(PumpUntil([&] { return server.requestCount() >= 2; }, 10s));
    QElapsedTimer timer;
    timer.start();
    engine.loaded.reset();
    EXPECT_LT(timer.elapsed(), 5000);
}

struct FailingServerCase;
void PrintTo(const FailingServerCase& c, std::ostream* out);

struct FailingServerCase {
    const char* name;
    bool sendCookie;
    // Options for the clip of `size` bytes.
    std::function<ServeOptions(std::size_t size)> options;
};

void PrintTo(const FailingServerCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineFailingStream : public testing::TestWithParam<FailingServerCase> {};

TEST_P(EngineFailingStream, EndsStoppedWithAFailureWithinTheStallLimit) {
    ScopedTestHome home;
    // Far more data than the engine reads ahead of playback, cut beyond its
    // read-ahead: the failure is met while playing what was cached.
    auto clip = GrainyClip(10, "24M");
    std::size_t size = ReadFileBytes(clip).size();
    ASSERT_GT(size, 3 * static_cast<std::size_t>(media::kStreamReadAheadBytes) / 2);
    HttpTestServer server;
    server.serveFile("/v.mp4", clip, GetParam().options(size));
    EngineUnderTest engine = StartEngine();
    std::int32_t result = 0;
    ASSERT_EQ(engine->SetConfig(media::kConfigStallLimitMs, "2000", &result), media::kEngineOk);
    if (GetParam().sendCookie) {
        engine->SetConfig(media::kConfigStreamCookie, kCookie, &result);
    }
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(engine->Open(server.url("/v.mp4")), media::kEngineOk);
    // At most: the clip's own length plus the stall limit, plus slack.
    ASSERT_TRUE(PumpUntil(
        [&] {
            auto states = engine.sink->States();
            return states.size() > 1 && states.back() == media::kEngineStateStopped;
        },
        25s));
    EXPECT_LT(timer.elapsed(), 10000 + 2000 + 8000);
    EXPECT_EQ(engine.Config(media::kConfigEndReason), media::kEndReasonStreamFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, EngineFailingStream,
    testing::Values(
        FailingServerCase{
            "StallsMidway", true,
            [](std::size_t size) {
                return ServeOptions::Stall(size * 2 / 3).atResourceOffset().withCookie(kCookie);
            }},
        FailingServerCase{
            "ClosesBeforeContentLength", true,
            [](std::size_t size) {
                return ServeOptions::DieMidway(size / 3).atResourceOffset().withCookie(kCookie);
            }},
        FailingServerCase{"SilentFromTheStart", true,
                          [](std::size_t) { return ServeOptions::Silent(); }},
        FailingServerCase{"RefusesAMissingCookie", false,
                          [](std::size_t) { return ServeOptions::Cookie(kCookie); }}),
    [](const testing::TestParamInfo<FailingServerCase>& info) { return info.param.name; });

// A server still fetching a range answers 503 with Retry-After: the same
// range is asked for again then, until the stall limit.
TEST(EngineStream, ARangeNotThereYetIsAskedForAgainUntilTheStallLimit) {
    ScopedTestHome home;
    const auto bytes = GrainyClipBytes(4);
    ASSERT_GT(bytes->size(), 2 * static_cast<std::size_t>(kEdge));
    // `notYet` answers of 503 for the first range past the edge, then the bytes.
    auto serve = [bytes](int notYet) {
        auto count = std::make_shared<std::atomic<int>>(0);
        return [bytes, notYet, count](const HttpRequestRecord& request) {
            if (BoundedRange(request).first >= kEdge && (*count)++ < notYet) {
                HttpReply wait = HttpReply::Text(503, "on its way");
                wait.headers = {{"Retry-After", "1"}};
                return wait;
            }
            return RangeReply(*bytes, request);
        };
    };
    HttpTestServer server;
    server.handle("/soon.mp4", serve(2));
    server.handle("/never.mp4", serve(1000));

    {
        EngineUnderTest engine = StartEngine();
        EXPECT_TRUE(PlaysToTheEnd(engine, server.url("/soon.mp4")));
        // Asked three times from the same place, the last time answered.
        std::vector<std::int64_t> starts;
        for (const auto& request : server.requests()) {
            starts.push_back(BoundedRange(request).first);
        }
        const auto atEdge = std::find_if(starts.begin(), starts.end(),
                                         [](std::int64_t first) { return first >= kEdge; });
        ASSERT_GE(std::distance(atEdge, starts.end()), 3);
        EXPECT_EQ(atEdge[1], atEdge[0]);
        EXPECT_EQ(atEdge[2], atEdge[0]);
    }
    EngineUnderTest engine = StartEngine();
    std::int32_t result = 0;
    ASSERT_EQ(engine->SetConfig(media::kConfigStallLimitMs, "3000", &result), media::kEngineOk);
    // Ends, failed, well within the time PlaysToTheEnd waits.
    EXPECT_FALSE(PlaysToTheEnd(engine, server.url("/never.mp4")));
    EXPECT_EQ(engine.State(), media::kEngineStateStopped);
    EXPECT_EQ(engine.Config(media::kConfigEndReason), media::kEndReasonStreamFailed);
}

TEST(EngineStream, AnUnreachableServerFailsTheOpen) {
    ScopedTestHome home;
    std::string address;
    {
        HttpTestServer gone;
        address = gone.url("/v.mp4");
    }
    EngineUnderTest engine = StartEngine();
    ASSERT_EQ(engine->Open(address), media::kEngineOk);
    ASSERT_TRUE(PumpUntil(
        [&] {
            auto states = engine.sink->States();
            return states.size() > 1 && states.back() == media::kEngineStateStopped;
        },
        10s));
    EXPECT_EQ(engine.Config(media::kConfigEndReason), media::kEndReasonStreamFailed);
}

}  // namespace
}  // namespace zunvo::test

// Downloads through the real engine module: content, cookie, progress,
// completion, pause and resume.

#include <algorithm>
#include <thread>

#include "engine_fixture.h"

namespace zunvo::download::testing {
namespace {

constexpr char kCookie[] = "FTN5K=abcd1234";

TEST_F(EngineTest, FiftyMegabytesArriveWholeWithTheCookieOnEveryRequest) {
    const std::string data = PatternBytes(50 * 1024 * 1024);
    server_->serveBytes("/movie.mp4", data, test::ServeOptions::Cookie(kCookie));

    const XL_TaskHandle task = Create(server_->url("/movie.mp4"), kCookie, u"movie.mp4");
    ASSERT_NE(task, kNoTask);
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 120s);

    ASSERT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_EQ(info.downloadedBytes, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(info.fraction, 1.0f);
    EXPECT_EQ(info.fileName, u"movie.mp4");
    const std::string written = test::ReadFileBytes(PathOf(u"movie.mp4"));
    EXPECT_EQ(written.size(), data.size());
    EXPECT_TRUE(written == data) << "content differs";
    EXPECT_FALSE(fs::exists(PathOf(u"movie.mp4.aria2")));

    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        const auto cookie = request.header("Cookie");
        ASSERT_TRUE(cookie.has_value()) << request.method << " " << request.target;
        EXPECT_NE(cookie->find(kCookie), std::string::npos) << *cookie;
    }
}

TEST_F(EngineTest, ProgressRisesMonotonicallyAndCompletesOnlyWithTheWholeFile) {
    const std::string data = PatternBytes(3 * 1024 * 1024, 7);
    server_->serveBytes("/slow.bin", data, test::ServeOptions::Slow(1024 * 1024));

    const XL_TaskHandle task = Create(server_->url("/slow.bin"), "", u"slow.bin");
    wrapper_->StartTask(task);
    std::vector<Status> history;
    const Status last = WaitFor(task, Ended, 60s, &history);
    ASSERT_EQ(last.state, kXlTaskComplete) << "reason " << last.failureReason;

    std::size_t risesSeen = 0;
    for (std::size_t i = 1; i < history.size(); ++i) {
        const Status& before = history[i - 1];
        const Status& now = history[i];
        EXPECT_GE(now.downloadedBytes, before.downloadedBytes) << "sample " << i;
        EXPECT_GE(now.fraction, before.fraction) << "sample " << i;
        EXPECT_GE(now.fraction, 0.0f);
        EXPECT_LE(now.fraction, 1.0f);
        if (Finished(now)) {
            EXPECT_EQ(now.downloadedBytes, static_cast<std::int64_t>(data.size()));
        }
        EXPECT_NE(now.state, kXlTaskFailed);
        if (now.downloadedBytes > before.downloadedBytes)
            ++risesSeen;
    }
    // A three-second transfer sampled every 10 ms shows many steps; a status
    // that only jumps from 0 to done would not.
    EXPECT_GE(risesSeen, 5u);
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"slow.bin")) == data);
}

struct SizeCase {
    const char* label;
    std::size_t size;
};
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.label;
}

class EngineSizeTest : public EngineTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EngineSizeTest, CompletesWithStateFourAndTheExactBytes) {
    const std::string data = PatternBytes(GetParam().size, 3);
    server_->serveBytes("/f.bin", data);
    const XL_TaskHandle task = Create(server_->url("/f.bin"), kCookie, u"f.bin");
    EXPECT_EQ(Query(task).state, kXlTaskNew);
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 60s);
    ASSERT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_EQ(info.downloadedBytes, static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"f.bin")) == data);
    EXPECT_TRUE(fs::exists(PathOf(u"f.bin")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineSizeTest,
                         ::testing::Values(SizeCase{"empty", 0}, SizeCase{"one_byte", 1},
                                           SizeCase{"block_plus_one", 16 * 1024 + 1},
                                           SizeCase{"three_mb", 3 * 1024 * 1024}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineTest, CreatedTaskWaitsForStart) {
    server_->serveBytes("/w.bin", PatternBytes(64 * 1024));
    const XL_TaskHandle task = Create(server_->url("/w.bin"), kCookie, u"w.bin");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(server_->requestCount(), 0u) << "the task started by itself";
    EXPECT_FALSE(fs::exists(PathOf(u"w.bin")));
    EXPECT_EQ(Query(task).state, kXlTaskNew);
    wrapper_->StartTask(task);
    EXPECT_EQ(WaitFor(task, Ended, 30s).state, kXlTaskComplete);
}

TEST_F(EngineTest, PausedTaskStopsReceivingAndResumesWithARangeRequest) {
    const std::string data = PatternBytes(6 * 1024 * 1024, 11);
    server_->serveBytes("/p.bin", data, test::ServeOptions::Slow(1024 * 1024).withCookie(kCookie));
    const XL_TaskHandle task = Create(server_->url("/p.bin"), kCookie, u"p.bin");
    wrapper_->StartTask(task);
    ASSERT_EQ(Query(task).state, kXlTaskRunning);
    WaitFor(
        task, [](const Status& i) { return i.downloadedBytes >= 1024 * 1024; }, 30s);

    wrapper_->StopTask(task);
    EXPECT_EQ(Query(task).state, kXlTaskPaused);
    // Once the transfer has let go, the figure stays put and the partial file
    // and its control file are on disk.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf(u"p.bin.aria2")); }, 10s));
    std::this_thread::sleep_for(1500ms);
    const std::int64_t pausedBytes = Query(task).downloadedBytes;
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(Query(task).downloadedBytes, pausedBytes) << "still receiving while paused";
    EXPECT_EQ(Query(task).state, kXlTaskPaused);
    ASSERT_GT(pausedBytes, 0);
    ASSERT_LT(pausedBytes, static_cast<std::int64_t>(data.size()));

    server_->clearRequests();
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 60s);
    ASSERT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"p.bin")) == data);

    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    const auto range = requests.front().header("Range");
    ASSERT_TRUE(range.has_value()) << "resumed from the start";
    ASSERT_EQ(range->rfind("bytes=", 0), 0u) << *range;
    const std::int64_t from = std::stoll(range->substr(6));
    EXPECT_GT(from, 0) << *range;
    EXPECT_LE(from, pausedBytes) << *range;
    EXPECT_NE(requests.front().header("Cookie").value_or("").find(kCookie), std::string::npos);
}

TEST_F(EngineTest, StopThenStartAtOnceEndsRunning) {
    const std::string data = PatternBytes(2 * 1024 * 1024, 5);
    server_->serveBytes("/q.bin", data, test::ServeOptions::Slow(2 * 1024 * 1024));
    const XL_TaskHandle task = Create(server_->url("/q.bin"), "", u"q.bin");
    wrapper_->StartTask(task);
    WaitFor(task, Receiving, 30s);
    // The pause has not taken effect in the transfer when the start comes.
    wrapper_->StopTask(task);
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 60s);
    EXPECT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"q.bin")) == data);
}

TEST_F(EngineTest, ExistingFileIsKeptAndTheNewOneIsReportedUnderItsOwnName) {
    const std::string old = "the user's own file";
    test::WriteFileBytes(PathOf(u"影片.mp4"), old);
    const std::string data = PatternBytes(100 * 1024, 9);
    server_->serveBytes("/v", data);

    const XL_TaskHandle task = Create(server_->url("/v"), "", u"影片.mp4");
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 30s);
    ASSERT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    const std::u16string name = info.fileName;
    EXPECT_NE(name, u"影片.mp4");
    EXPECT_TRUE(test::ReadFileBytes(PathOf(name)) == data) << platform::Utf16ToUtf8(name);
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"影片.mp4")) == old) << "the existing file changed";
}

TEST_F(EngineTest, NameWithASlashStaysInsideTheFolder) {
    server_->serveBytes("/n", "abc");
    const XL_TaskHandle task = Create(server_->url("/n"), "", u"../escape.txt");
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 30s);
    ASSERT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_EQ(info.fileName, u".._escape.txt");
    EXPECT_EQ(test::ReadFileBytes(PathOf(u".._escape.txt")), "abc");
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "escape.txt"));
}

TEST_F(EngineTest, EngineCanBeStoppedAndStartedAgain) {
    wrapper_->UnInit();
    EXPECT_EQ(Create(server_->url("/x"), "", u"x"), kNoTask);
    const Status stopped = Query(1);
    EXPECT_EQ(stopped.state, kXlTaskFailed);
    EXPECT_EQ(stopped.failureReason, kXlReasonEngineStopped);

    ASSERT_TRUE(wrapper_->Init());
    server_->serveBytes("/again", "again");
    const XL_TaskHandle task = Create(server_->url("/again"), "", u"again.txt");
    wrapper_->StartTask(task);
    EXPECT_EQ(WaitFor(task, Ended, 30s).state, kXlTaskComplete);
    EXPECT_EQ(test::ReadFileBytes(PathOf(u"again.txt")), "again");
}

TEST_F(EngineTest, DownloadCutByUnInitContinuesInTheNextSessionWithARangeRequest) {
    const std::string data = PatternBytes(4 * 1024 * 1024, 17);
    server_->serveBytes("/u.bin", data, test::ServeOptions::Slow(1024 * 1024));
    const XL_TaskHandle first = Create(server_->url("/u.bin"), kCookie, u"u.bin");
    wrapper_->StartTask(first);
    WaitFor(
        first, [](const Status& i) { return i.downloadedBytes >= 512 * 1024; }, 30s);

    wrapper_->UnInit();  // the program ends mid-download
    ASSERT_TRUE(fs::exists(PathOf(u"u.bin.aria2"))) << "nothing to continue from";
    ASSERT_TRUE(wrapper_->Init());
    server_->clearRequests();
    const XL_TaskHandle second = Create(server_->url("/u.bin"), kCookie, u"u.bin");
    wrapper_->StartTask(second);
    const Status info = WaitFor(second, Ended, 60s);
    ASSERT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_EQ(info.fileName, u"u.bin");
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"u.bin")) == data);
    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    // A new session first asks for the headers (a plain GET it drops at
    // once), then continues where the control file says.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
        const std::string range = request.header("Range").value_or("");
        return range.rfind("bytes=", 0) == 0 && std::stoll(range.substr(6)) > 0;
    })) << "started again from the beginning";
}

TEST_F(EngineTest, UserAgentAppliesToLaterRequests) {
    server_->serveBytes("/ua", "ua");
    wrapper_->SetUserAgent(u"zunvo-test/1");
    const XL_TaskHandle task = Create(server_->url("/ua"), "", u"ua.txt");
    wrapper_->StartTask(task);
    ASSERT_EQ(WaitFor(task, Ended, 30s).state, kXlTaskComplete);
    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("User-Agent").value_or(""), "zunvo-test/1");
}

TEST_F(EngineTest, EntryPointsTheClientNeverCallsAreHarmless) {
    const XlEntryPoints& t = wrapper_->entryPoints();
    std::int64_t size = 1234;
    EXPECT_EQ(t.XL_GetFileSizeWithUrl(u"http://127.0.0.1:1/x", &size), 0);
    EXPECT_EQ(size, 1234);
    char16_t url[8] = u"garbage";
    EXPECT_EQ(t.XL_ParseThunderPrivateUrl(u"x", url, 8), 0);
    EXPECT_EQ(url[0], u'\0');
    EXPECT_EQ(t.XL_ParseThunderPrivateUrl(nullptr, nullptr, 0), 0);
    EXPECT_EQ(t.XL_SetAdditionInfo(1, nullptr, 0), 0);
    EXPECT_EQ(t.XL_SetFileIdAndSize(1, "id", 10), 0);
    EXPECT_EQ(t.XL_SetProxy(u"socks5://127.0.0.1:1080"), 0);  // not a proxy it can use
    EXPECT_EQ(t.XL_SetProxy(u"http://127.0.0.1:1\r\nX: y"), 0);
    EXPECT_EQ(t.XL_SetProxy(nullptr), 1);  // none
    t.XL_SetUploadSpeedLimit(10, 10);
    t.XL_SetUserAgent(nullptr);
    EXPECT_EQ(t.XL_CreateTask(nullptr), kNoTask);
    EXPECT_EQ(t.XL_DelTempFile(nullptr), 0);
    EXPECT_EQ(t.XL_QueryTaskInfoEx(1, nullptr), 0);

    // The engine still works afterwards.
    server_->serveBytes("/after", "after");
    const XL_TaskHandle task = Create(server_->url("/after"), "", u"after.txt");
    wrapper_->StartTask(task);
    EXPECT_EQ(WaitFor(task, Ended, 30s).state, kXlTaskComplete);
}

}  // namespace
}  // namespace zunvo::download::testing

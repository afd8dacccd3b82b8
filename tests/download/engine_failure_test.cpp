// Deleting tasks and their leftovers, and downloads that cannot finish.

#include <thread>

#include "engine_fixture.h"
#include "support/file_size_limit.h"

namespace zunvo::download::testing {
namespace {

struct DeleteCase {
    const char* label;
    bool pauseFirst;
};
void PrintTo(const DeleteCase& c, std::ostream* out) {
    *out << c.label;
}

class EngineDeleteTest : public EngineTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(EngineDeleteTest, DeletingAnUnfinishedTaskLeavesNoPartialOrControlFile) {
    const std::string data = PatternBytes(8 * 1024 * 1024, 21);
    server_->serveBytes("/d.bin", data, test::ServeOptions::Slow(1024 * 1024));
    const XL_TaskHandle task = Create(server_->url("/d.bin"), "", u"d.bin");
    wrapper_->StartTask(task);
    WaitFor(
        task, [](const Status& i) { return i.downloadedBytes >= 256 * 1024; }, 30s);
    ASSERT_TRUE(fs::exists(PathOf(u"d.bin"))) << "no partial file to remove";
    if (GetParam().pauseFirst) {
        wrapper_->StopTask(task);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf(u"d.bin.aria2")); }, 10s));
    }

    // As the download manager deletes: name from a last query, then delete,
    // then remove the temporary files.
    const std::u16string name = Query(task).fileName;
    ASSERT_EQ(name, u"d.bin");
    wrapper_->DeleteTask(task);
    DelTempFile(name);

    const auto leftovers = [&] {
        return fs::exists(PathOf(u"d.bin")) || fs::exists(PathOf(u"d.bin.aria2"));
    };
    EXPECT_TRUE(WaitUntil([&] { return !leftovers(); }, 15s));
    std::this_thread::sleep_for(1500ms);  // nothing comes back late
    EXPECT_FALSE(fs::exists(PathOf(u"d.bin")));
    EXPECT_FALSE(fs::exists(PathOf(u"d.bin.aria2")));

    const Status gone = Query(task);
    EXPECT_EQ(gone.state, kXlTaskFailed);
    EXPECT_EQ(gone.failureReason, kXlReasonNoSuchTask);
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineDeleteTest,
                         ::testing::Values(DeleteCase{"while_running", false},
                                           DeleteCase{"after_pause", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineTest, DelTempFileNeverRemovesAFinishedFile) {
    const std::string data = PatternBytes(200 * 1024, 4);
    server_->serveBytes("/done.bin", data);
    const XL_TaskHandle task = Create(server_->url("/done.bin"), "", u"done.bin");
    wrapper_->StartTask(task);
    ASSERT_EQ(WaitFor(task, Ended, 30s).state, kXlTaskComplete);

    wrapper_->DeleteTask(task);
    DelTempFile(u"done.bin");
    // Give the engine several rounds to act on the request.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"done.bin")) == data);
}

TEST_F(EngineTest, DelTempFileRemovesOnlyDownloadsMarkedUnfinished) {
    // Files of an earlier run: one with its control file, one without.
    test::WriteFileBytes(PathOf(u"old-partial.bin"), "partial");
    test::WriteFileBytes(PathOf(u"old-partial.bin.aria2"), "control");
    test::WriteFileBytes(PathOf(u"finished.bin"), "finished");

    DelTempFile(u"old-partial.bin");
    DelTempFile(u"finished.bin");
    DelTempFile(u"../finished.bin");  // never reaches outside the folder
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(PathOf(u"old-partial.bin")); }, 10s));
    EXPECT_FALSE(fs::exists(PathOf(u"old-partial.bin.aria2")));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(test::ReadFileBytes(PathOf(u"finished.bin")), "finished");
}

TEST_F(EngineTest, DelTempFileLeavesARunningDownloadAlone) {
    const std::string data = PatternBytes(2 * 1024 * 1024, 8);
    server_->serveBytes("/r.bin", data, test::ServeOptions::Slow(1024 * 1024));
    const XL_TaskHandle task = Create(server_->url("/r.bin"), "", u"r.bin");
    wrapper_->StartTask(task);
    WaitFor(task, Receiving, 30s);
    DelTempFile(u"r.bin");  // without deleting the task first
    const Status info = WaitFor(task, Ended, 60s);
    EXPECT_EQ(info.state, kXlTaskComplete) << "reason " << info.failureReason;
    EXPECT_TRUE(test::ReadFileBytes(PathOf(u"r.bin")) == data);
}

TEST_F(EngineTest, ServerThatDiesMidDownloadGivesTheFailureCodeNotCompletion) {
    const std::string data = PatternBytes(8 * 1024 * 1024, 13);
    server_->serveBytes("/die.bin", data, test::ServeOptions::Slow(512 * 1024));
    const XL_TaskHandle task = Create(server_->url("/die.bin"), "", u"die.bin");
    wrapper_->StartTask(task);
    WaitFor(task, Receiving, 30s);

    server_.reset();  // the server goes away: connection cut, port closed
    std::vector<Status> history;
    const auto start = std::chrono::steady_clock::now();
    const Status info = WaitFor(task, Ended, 90s, &history);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(info.state, kXlTaskFailed) << "after " << waited.count() / 1e9 << " s";
    EXPECT_GT(info.failureReason, 0);
    for (const Status& sample : history) {
        EXPECT_FALSE(IsTaskFinishedState(sample.state));
    }
    // It stays failed; starting it again does not hide the failure.
    wrapper_->StartTask(task);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Query(task).state, kXlTaskFailed);
}

TEST_F(EngineTest, WriteFailureMidDownloadGivesTheFailureCode) {
    const std::string data = PatternBytes(4 * 1024 * 1024, 19);
    server_->serveBytes("/big.bin", data);
    test::ScopedFileSizeLimit limit(512 * 1024);
    const XL_TaskHandle task = Create(server_->url("/big.bin"), "", u"big.bin");
    wrapper_->StartTask(task);
    std::vector<Status> history;
    const Status info = WaitFor(task, Ended, 60s, &history);
    EXPECT_EQ(info.state, kXlTaskFailed);
    EXPECT_GT(info.failureReason, 0);
    for (const Status& sample : history) {
        EXPECT_FALSE(IsTaskFinishedState(sample.state));
    }
}

struct FailureCase {
    const char* label;
    const char* route;  // served with `status`; the task asks for /file
    int status;         // 0: the route is not served at all
};
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

class EngineFailureTest : public EngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailureTest, ServerErrorsEndInTheFailureCode) {
    const FailureCase& c = GetParam();
    if (c.status != 0) {
        server_->handle(c.route, [status = c.status](const test::HttpRequestRecord&) {
            return test::HttpReply::Text(status, "no");
        });
    }
    const XL_TaskHandle task = Create(server_->url("/file"), "", u"file.bin");
    wrapper_->StartTask(task);
    const Status info = WaitFor(task, Ended, 90s);
    EXPECT_EQ(info.state, kXlTaskFailed);
    EXPECT_GT(info.failureReason, 0) << "the transfer's own error code";
}

INSTANTIATE_TEST_SUITE_P(Replies, EngineFailureTest,
                         ::testing::Values(FailureCase{"not_found", "/other", 0},
                                           FailureCase{"forbidden", "/file", 403},
                                           FailureCase{"server_error", "/file", 500}),
                         [](const auto& info) { return std::string(info.param.label); });

struct BadParamCase {
    const char* label;
    std::u16string url;
    std::u16string name;
    std::u16string folder;
};
void PrintTo(const BadParamCase& c, std::ostream* out) {
    *out << c.label;
}

class EngineBadParamTest : public EngineTest, public ::testing::WithParamInterface<BadParamCase> {};

TEST_P(EngineBadParamTest, UnusableRecordGivesAFailedTaskAtOnce) {
    const BadParamCase& c = GetParam();
    auto param = std::make_unique<TaskParam>();
    FillCreateTaskParam(*param, c.url, u"FTN5K=1", c.name, c.folder);
    const XL_TaskHandle task = wrapper_->CreateTask(*param);
    ASSERT_NE(task, kNoTask);
    wrapper_->StartTask(task);
    const Status info = Query(task);
    EXPECT_EQ(info.state, kXlTaskFailed);
    EXPECT_EQ(info.failureReason, kXlReasonBadParameters);
}

INSTANTIATE_TEST_SUITE_P(
    Records, EngineBadParamTest,
    ::testing::Values(BadParamCase{"empty_address", u"", u"a.bin", u"/tmp/"},
                      BadParamCase{"magnet_address", u"magnet:?xt=urn:btih:00", u"a.bin", u"/tmp/"},
                      BadParamCase{"local_file", u"file:///etc/passwd", u"a.bin", u"/tmp/"},
                      BadParamCase{"line_break", u"http://h/a\r\nX: y", u"a.bin", u"/tmp/"},
                      BadParamCase{"empty_name", u"http://h/a", u"", u"/tmp/"},
                      BadParamCase{"dot_dot_name", u"http://h/a", u"..", u"/tmp/"},
                      BadParamCase{"relative_folder", u"http://h/a", u"a.bin", u"down/"},
                      BadParamCase{"empty_folder", u"http://h/a", u"a.bin", u""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EngineTest, UnknownHandlesReportNoSuchTask) {
    for (const XL_TaskHandle handle : {kNoTask, XL_TaskHandle{12345}, XL_TaskHandle{0xFFFFFFFF}}) {
        TaskInfo info;
        EXPECT_FALSE(wrapper_->QueryTaskInfoEx(handle, info));
        const std::int32_t state = info.state;  // copied: packed members may be misaligned
        const std::int32_t reason = info.failureReason;
        EXPECT_EQ(state, kXlTaskFailed);
        EXPECT_EQ(reason, kXlReasonNoSuchTask);
        wrapper_->StartTask(handle);
        wrapper_->StopTask(handle);
        wrapper_->DeleteTask(handle);
    }
}

}  // namespace
}  // namespace zunvo::download::testing

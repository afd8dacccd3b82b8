// The download queue with the real engine module against the local test
// server: a whole download, the list kept in the history database across a
// restart and resumed by Range with a fresh cookie, a server that dies, a
// disk that fills.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "download/history_task_store.h"
#include "engine_fixture.h"
#include "library/cpp_sqlite3_query.h"
#include "library/download_tasks.h"
#include "library/play_history.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "queue_fixture.h"
#include "support/file_size_limit.h"

namespace zunvo::download::testing {
namespace {

using namespace std::chrono_literals;

class RealQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = home_.root() / "films";
        ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, folder_.string()));
    }

    std::unique_ptr<DownloadQueue> MakeQueue(MirrorObserver& observer) {
        auto queue = std::make_unique<DownloadQueue>();
        queue->SetObserver(&observer);
        EXPECT_TRUE(queue->InitDownloads());
        return queue;
    }

    test::ScopedEnv program_{"ZUNVO_PROGRAM_DIR", ENGINE_PROGRAM_DIR};
    test::ScopedTestHome home_;
    std::unique_ptr<test::HttpTestServer> server_ = std::make_unique<test::HttpTestServer>();
    fs::path folder_;
    SoundLog sounds_;
};

TEST_F(RealQueueTest, DownloadsWholeAndGivesItsFileToPlay) {
    const std::string data = PatternBytes(3 * 1024 * 1024 + 17, 3);
    server_->serveBytes("/film.mp4", data, test::ServeOptions::Cookie("FTN5K=abcd1234"));
    MirrorObserver observer;
    auto queue = MakeQueue(observer);
    queue->AddDownloadTask(
        Request("k", 0, "影片 一.mp4", server_->url("/film.mp4"), std::to_string(data.size())));
    ASSERT_EQ(queue->RowCount(), 1);
    EXPECT_EQ(queue->Row(0).state, TaskState::kDownloading);
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue->Row(0).state != TaskState::kDownloading; }, 60s));
    EXPECT_EQ(queue->Row(0).state, TaskState::kFinished) << queue->Row(0).failure;
    EXPECT_EQ(queue->Row(0).speedText, kFinishedText);
    EXPECT_EQ(queue->Row(0).progress, 100);
    EXPECT_FALSE(queue->TimerActive());
    const auto path = queue->FinishedFilePath(0);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder_.string() + "/影片 一.mp4");
    EXPECT_TRUE(test::ReadFileBytes(*path) == data);
    ASSERT_EQ(sounds_.played.size(), 1u);
    EXPECT_EQ(sounds_.played[0], platform::ProgramFile(kCompletionSoundName));
    // Deleting the finished row keeps the file.
    queue->Delete(0);
    EXPECT_TRUE(fs::exists(*path));
}

TEST_F(RealQueueTest, UnfinishedDownloadResumesAfterARestartByRangeWithAFreshCookie) {
    const std::string data = PatternBytes(4 * 1024 * 1024, 7);
    server_->serveBytes("/r.mp4", data,
                        test::ServeOptions::Slow(1024 * 1024).withCookie("FTN5K=old000000"));
    {
        library::PlayHistory history;
        HistoryTaskStore store(history);
        MirrorObserver observer;
        auto queue = MakeQueue(observer);
        queue->SetStore(&store);
        DownloadRequest request = Request("key-r", 2, "r.mp4", server_->url("/r.mp4"));
        request.cookie = "FTN5K=old000000";
        queue->AddDownloadTask(request);
        ASSERT_TRUE(test::PumpUntil([&] { return queue->Row(0).progress >= 10; }, 30s));
        queue.reset();  // the client quits mid-download
        history.WaitIdle();
    }
    ASSERT_TRUE(fs::exists(folder_ / "r.mp4.aria2")) << "nothing to continue from";
    // The service's cookie did not outlive it: only the new one is accepted.
    server_->serveBytes("/r.mp4", data, test::ServeOptions::Cookie("FTN5K=new000000"));
    server_->clearRequests();

    library::PlayHistory history;
    HistoryTaskStore store(history);
    MirrorObserver observer;
    auto queue = MakeQueue(observer);
    queue->SetStore(&store);
    std::vector<SavedTask> lookedUp;
    queue->SetRelookup([&](const SavedTask& task, auto done) {
        lookedUp.push_back(task);
        done(FreshStream{server_->url("/r.mp4"), "FTN5K=new000000"});
    });
    queue->RestoreTasks();
    ASSERT_TRUE(test::PumpUntil([&] { return queue->RowCount() == 1; }, 10s));
    ASSERT_EQ(lookedUp.size(), 1u);
    EXPECT_EQ(lookedUp[0].sha1, "sha-key-r");
    EXPECT_EQ(lookedUp[0].index, 2);
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue->Row(0).state != TaskState::kDownloading; }, 60s));
    EXPECT_EQ(queue->Row(0).state, TaskState::kFinished) << queue->Row(0).failure;
    EXPECT_TRUE(test::ReadFileBytes(folder_ / "r.mp4") == data);
    const auto requests = server_->requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
        const std::string range = request.header("Range").value_or("");
        return range.rfind("bytes=", 0) == 0 && std::stoll(range.substr(6)) > 0;
    })) << "started again from the beginning";

    // Finished, it stays listed at the next start until it is cleared.
    history.WaitIdle();
    queue.reset();
    MirrorObserver again;
    auto third = MakeQueue(again);
    third->SetStore(&store);
    third->RestoreTasks();
    ASSERT_TRUE(test::PumpUntil([&] { return third->RowCount() == 1; }, 10s));
    EXPECT_EQ(third->Row(0).state, TaskState::kFinished);
    third->ClearFinished();
    history.WaitIdle();
    third.reset();
    MirrorObserver last;
    auto fourth = MakeQueue(last);
    fourth->SetStore(&store);
    fourth->RestoreTasks();
    test::PumpFor(300ms);
    EXPECT_EQ(fourth->RowCount(), 0);
}

TEST_F(RealQueueTest, ServerDyingMidDownloadGivesAFailedRow) {
    const std::string data = PatternBytes(8 * 1024 * 1024, 5);
    server_->serveBytes("/d.mp4", data, test::ServeOptions::Slow(512 * 1024));
    MirrorObserver observer;
    auto queue = MakeQueue(observer);
    queue->AddDownloadTask(Request("d", 0, "d.mp4", server_->url("/d.mp4")));
    ASSERT_TRUE(test::PumpUntil([&] { return queue->Row(0).progress > 0; }, 30s));
    server_.reset();
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue->Row(0).state != TaskState::kDownloading; }, 120s));
    EXPECT_EQ(queue->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(queue->Row(0).speedText, kFailedText);
    EXPECT_EQ(queue->RunningCount(), 0);
    EXPECT_TRUE(sounds_.played.empty());
}

TEST_F(RealQueueTest, FullDiskGivesAFailedRow) {
    const std::string data = PatternBytes(4 * 1024 * 1024, 9);
    server_->serveBytes("/f.mp4", data);
    MirrorObserver observer;
    auto queue = MakeQueue(observer);
    test::ScopedFileSizeLimit limit(1024 * 1024);
    queue->AddDownloadTask(Request("f", 0, "f.mp4", server_->url("/f.mp4")));
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue->Row(0).state != TaskState::kDownloading; }, 60s));
    EXPECT_EQ(queue->Row(0).state, TaskState::kFailed);
    EXPECT_FALSE(queue->Row(0).failure.empty());
}

// The table of its own beside the history: rows keep their order and place,
// the history's tables stay, and with no traces kept nothing is written.
TEST(DownloadTaskTable, KeepsRowsInOrderBesideTheHistoryAndNothingWithoutTraces) {
    test::ScopedTestHome home;
    test::ScopedEnv program("ZUNVO_PROGRAM_DIR", ENGINE_PROGRAM_DIR);
    library::HistoryStore store;
    store.Open();
    library::DownloadTaskTable table(store);
    library::StoredDownload a{"k'a", 0, "名字 'a'.mp4", "a.mp4", "10", "s", "u", "/f/", false};
    library::StoredDownload b{"k'a", 1, "b.mp4", "b.mp4", "20", "s", "u", "/f/", false};
    table.Save(a);
    table.Save(b);
    a.finished = true;
    a.fileName = "a.1.mp4";
    table.Save(a);
    EXPECT_EQ(table.ReadAll(), (std::vector<library::StoredDownload>{a, b}));
    table.Remove("k'a", 0);
    EXPECT_EQ(table.ReadAll(), (std::vector<library::StoredDownload>{b}));
    // The history's own table is still there and usable.
    store.AddPlayRecord(PlayItem{1, "n", "h", 0});
    EXPECT_EQ(store.ReadRecords().size(), 1u);

    ASSERT_TRUE(platform::WriteSetting(platform::settings::bBaoliu, 0));
    EXPECT_TRUE(table.ReadAll().empty());
    table.Save(a);
    ASSERT_TRUE(platform::WriteSetting(platform::settings::bBaoliu, 1));
    EXPECT_EQ(table.ReadAll(), (std::vector<library::StoredDownload>{b}));
}

}  // namespace
}  // namespace zunvo::download::testing

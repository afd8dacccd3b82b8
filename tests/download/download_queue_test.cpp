// The download queue's rules against the scriptable stand-in engine: the
// queue of two, the tick, texts, the menu table, clearing, failures, bad input
// and the list kept between runs.

#include "download/download_queue.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/module_loader.h"
#include "platform/settings.h"
#include "queue_fixture.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::download::testing {
namespace {

namespace fs = std::filesystem;

class ScriptedQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        engine_ = platform::Module::Load(std::string(FAKE_SCRIPT_DIR) + "/libxldl.so", &error);
        ASSERT_TRUE(engine_) << error;
        engine_->SymbolAs<void (*)(int, int)>("FakeScriptReset")(1, 0);
        folder_ = home_.root() / "films";
        ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, folder_.string()));
        queue_ = std::make_unique<DownloadQueue>();
        queue_->SetObserver(&observer_);
        ASSERT_TRUE(queue_->InitDownloads());
    }

    void Script(XL_TaskHandle task, std::int32_t state, std::int64_t bytes, float fraction,
                std::int32_t reason = 0) {
        engine_->SymbolAs<void (*)(XL_TaskHandle, std::int32_t, std::int64_t, float, std::int32_t)>(
            "FakeScriptSet")(task, state, bytes, fraction, reason);
    }
    int Count(const char* what, XL_TaskHandle task) {
        return engine_->SymbolAs<int (*)(XL_TaskHandle)>(what)(task);
    }
    std::string Field(XL_TaskHandle task, int field) {
        return engine_->SymbolAs<const char* (*)(XL_TaskHandle, int)>("FakeScriptField")(task,
                                                                                         field);
    }
    int TaskCount() { return engine_->SymbolAs<int (*)()>("FakeScriptTaskCount")(); }
    void Add(const std::string& key, int index = 0, const std::string& size = "1048576") {
        queue_->AddDownloadTask(
            Request(key, index, key + ".mp4", "http://127.0.0.1:1/" + key, size));
    }
    // The queue and a list built only from its observer calls agree.
    void ExpectMirrorInStep() {
        ASSERT_EQ(observer_.rows.size(), static_cast<std::size_t>(queue_->RowCount()));
        for (int i = 0; i < queue_->RowCount(); ++i) {
            EXPECT_EQ(observer_.rows[i].name, queue_->Row(i).name) << "row " << i;
            EXPECT_EQ(observer_.rows[i].speedText, queue_->Row(i).speedText) << "row " << i;
            EXPECT_EQ(observer_.rows[i].state, queue_->Row(i).state) << "row " << i;
        }
    }

    test::ScopedEnv program_{"ZUNVO_PROGRAM_DIR", FAKE_SCRIPT_DIR};
    test::ScopedTestHome home_;
    std::unique_ptr<platform::Module> engine_;
    fs::path folder_;
    SoundLog sounds_;
    MirrorObserver observer_;
    std::unique_ptr<DownloadQueue> queue_;
};

TEST_F(ScriptedQueueTest, ThirdTaskWaitsWithItsRawSizeAndStartsWhenOneFinishes) {
    Add("a");
    Add("b");
    Add("c", 0, "123456789");
    EXPECT_EQ(queue_->RunningCount(), 2);
    EXPECT_EQ(queue_->Row(0).sizeText, "1.00 MB");
    EXPECT_EQ(queue_->Row(0).speedText, kFirstSpeedText);
    EXPECT_EQ(queue_->Row(2).state, TaskState::kQueued);
    EXPECT_EQ(queue_->Row(2).sizeText, "123456789");
    EXPECT_EQ(queue_->Row(2).speedText, kQueuedText);
    EXPECT_EQ(Count("FakeScriptStarts", 3), 0);
    EXPECT_TRUE(queue_->TimerActive());
    EXPECT_EQ(observer_.shows, 3);
    // The engine writes into the folder of DownUrl, created on first use.
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_EQ(Field(1, 3), folder_.string() + "/");
    EXPECT_EQ(Field(1, 1), "FTN5K=abcd1234");

    Script(1, kXlTaskComplete, 1048576, 1.0f);
    Script(2, kXlTaskRunning, 4096, 0.25f);
    queue_->Tick();
    EXPECT_EQ(queue_->Row(0).speedText, kFinishedText);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFinished);
    EXPECT_EQ(queue_->Row(1).speedText, "4.00Kb/s 25.0%");
    EXPECT_EQ(queue_->Row(1).progress, 25);
    EXPECT_EQ(queue_->Row(2).state, TaskState::kDownloading);
    EXPECT_EQ(Count("FakeScriptStarts", 3), 1);
    EXPECT_EQ(queue_->RunningCount(), 2);
    ASSERT_EQ(sounds_.played.size(), 1u);
    EXPECT_EQ(fs::path(sounds_.played[0]).filename(), kCompletionSoundName);
    ExpectMirrorInStep();
}

TEST_F(ScriptedQueueTest, BothFinishingInOneTickStartTheQueuedTask) {
    Add("a");
    Add("b");
    Add("c");
    Script(1, kXlTaskComplete, 10, 1.0f);
    Script(2, kXlTaskCompleteAlt, 10, 1.0f);
    queue_->Tick();
    EXPECT_EQ(queue_->Row(0).speedText, kFinishedText);
    EXPECT_EQ(queue_->Row(1).speedText, kFinishedText);
    EXPECT_EQ(queue_->Row(2).state, TaskState::kDownloading);
    EXPECT_EQ(Count("FakeScriptStarts", 3), 1);
    EXPECT_EQ(queue_->RunningCount(), 1);
    EXPECT_TRUE(queue_->TimerActive());
    EXPECT_EQ(sounds_.played.size(), 2u);

    // When the last one finishes nothing runs and the tick stops.
    Script(3, kXlTaskComplete, 10, 1.0f);
    queue_->Tick();
    EXPECT_EQ(queue_->RunningCount(), 0);
    EXPECT_FALSE(queue_->TimerActive());
}

TEST_F(ScriptedQueueTest, DuplicateIsTheSameKeyAndIndex) {
    Add("a", 0);
    Add("a", 0);
    EXPECT_EQ(queue_->RowCount(), 1);
    ASSERT_EQ(observer_.messages.size(), 1u);
    EXPECT_EQ(observer_.messages[0], kDuplicateTaskText);
    EXPECT_EQ(TaskCount(), 1);
    Add("a", 1);
    EXPECT_EQ(queue_->RowCount(), 2);
    EXPECT_EQ(observer_.messages.size(), 1u);
}

TEST(DownloadTexts, SizeAndSpeed) {
    const struct {
        const char* bytes;
        const char* text;
    } sizes[] = {
        {"1073741824", "1024.00 MB"},
        {"1073741825", "1.00 GB"},
        {"1048576", "1.00 MB"},
        {"0", "0.00 MB"},
        // Over 2 GiB the size is still right (it once went through 32 bits).
        {"3221225472", "3.00 GB"},
    };
    for (const auto& size : sizes)
        EXPECT_EQ(DownloadQueue::FormatSize(size.bytes), size.text) << size.bytes;

    EXPECT_EQ(DownloadQueue::FormatSpeed(-5000, 0.5f), "0.00Kb/s 0%");
    EXPECT_EQ(DownloadQueue::FormatSpeed(2048, 0.25f), "2.00Kb/s 25.0%");
    EXPECT_EQ(DownloadQueue::FormatSpeed(1023, 0.0f), "0.00Kb/s 0.0%");
    EXPECT_EQ(DownloadQueue::FormatSpeed(3 * 1024 * 1024, 1.0f), "3.00Mb/s 100.0%");
    EXPECT_EQ(DownloadQueue::FormatSpeed(1024 * 1024, 0.5f), "1024.00Kb/s 50.0%");
}

TEST_F(ScriptedQueueTest, ByteCountGoingBackShowsZeroSpeed) {
    Add("a");
    Script(1, kXlTaskRunning, 200000, 0.2f);
    queue_->Tick();
    EXPECT_EQ(queue_->Row(0).speedText, "195.00Kb/s 20.0%");
    Script(1, kXlTaskRunning, 50000, 0.05f);
    queue_->Tick();
    EXPECT_EQ(queue_->Row(0).speedText, "0.00Kb/s 0%");
    EXPECT_EQ(queue_->Row(0).progress, 5);
}

TEST_F(ScriptedQueueTest, MenuFollowsTheTaskState) {
    Add("a");
    Add("b");
    Add("c");
    queue_->Pause(1);
    Add("d");  // takes the freed slot
    Script(1, kXlTaskComplete, 10, 1.0f);
    queue_->Tick();  // a finishes, c starts
    Add("e");        // both slots busy: queued
    // Rows: a finished, b paused, c and d downloading, e queued.
    EXPECT_EQ(queue_->Row(4).state, TaskState::kQueued);
    EXPECT_EQ(queue_->MenuFor(0), (MenuEnables{true, true, false, false, false, true}));
    EXPECT_EQ(queue_->MenuFor(1), (MenuEnables{true, true, false, true, true, false}));
    EXPECT_EQ(queue_->MenuFor(2), (MenuEnables{true, true, true, false, true, false}));
    EXPECT_EQ(queue_->MenuFor(4), MenuEnables{});  // queued: the whole menu off
    EXPECT_EQ(queue_->MenuFor(-1), MenuEnables{});
    EXPECT_EQ(queue_->MenuFor(9), MenuEnables{});
}

TEST_F(ScriptedQueueTest, ClearingAdjacentFinishedRowsKeepsEveryOtherRowItsOwn) {
    Add("a");
    Add("b");
    Add("c");
    Add("d");
    Script(1, kXlTaskComplete, 10, 1.0f);
    Script(2, kXlTaskComplete, 10, 1.0f);
    queue_->Tick();  // a, b finished; c, d downloading
    Add("e");        // queued behind c and d
    queue_->ClearFinished();
    ASSERT_EQ(queue_->RowCount(), 3);
    EXPECT_EQ(queue_->Row(0).name, "c.mp4");
    EXPECT_EQ(queue_->Row(1).name, "d.mp4");
    EXPECT_EQ(queue_->Row(2).name, "e.mp4");
    EXPECT_EQ(queue_->Row(2).state, TaskState::kQueued);
    ExpectMirrorInStep();
    // Progress still reaches the right rows afterwards.
    Script(4, kXlTaskRunning, 8192, 0.5f);
    queue_->Tick();
    EXPECT_EQ(queue_->Row(1).progress, 50);
    EXPECT_EQ(queue_->Row(0).progress, 0);
}

TEST_F(ScriptedQueueTest, FailureCodeGivesAFailedRowAndFreesTheSlot) {
    Add("a");
    Add("b");
    Add("c");
    Script(1, kXlTaskFailed, 5000, 0.1f, 9);  // disk full
    queue_->Tick();
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(queue_->Row(0).speedText, kFailedText);
    EXPECT_EQ(queue_->Row(0).failure, "磁盘空间不足");
    EXPECT_TRUE(sounds_.played.empty());
    EXPECT_EQ(queue_->Row(2).state, TaskState::kDownloading);
    EXPECT_EQ(queue_->RunningCount(), 2);
    EXPECT_EQ(queue_->MenuFor(0), (MenuEnables{true, true, false, false, true, false}));
    // A failed task is not started again by a double-click or a resume.
    queue_->Activate(0);
    queue_->Resume(0);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(Count("FakeScriptStarts", 1), 1);
    // Delete takes it away with its temporary files.
    queue_->Delete(0);
    EXPECT_EQ(queue_->RowCount(), 2);
    EXPECT_EQ(Count("FakeScriptDeleted", 1), 1);
    EXPECT_EQ(engine_->SymbolAs<int (*)()>("FakeScriptDelTempCalls")(), 1);
    ExpectMirrorInStep();
}

TEST_F(ScriptedQueueTest, PauseResumeAndDoubleClick) {
    Add("a");
    Add("b");
    Add("c");
    queue_->Pause(0);
    EXPECT_EQ(Count("FakeScriptStops", 1), 1);
    EXPECT_EQ(queue_->Row(0).speedText, kPausedText);
    // The freed slot goes to the queued task at once.
    EXPECT_EQ(queue_->Row(2).state, TaskState::kDownloading);
    EXPECT_EQ(queue_->RunningCount(), 2);
    // Resume with both slots busy does nothing; a double-click queues it.
    queue_->Resume(0);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kPaused);
    queue_->Activate(0);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kQueued);
    EXPECT_EQ(queue_->Row(0).speedText, kQueuedText);
    Script(2, kXlTaskComplete, 10, 1.0f);
    queue_->Tick();
    EXPECT_EQ(queue_->Row(0).state, TaskState::kDownloading);
    EXPECT_EQ(Count("FakeScriptStarts", 1), 2);
    // Double-click on a downloading row pauses it; on a finished row it plays.
    queue_->Activate(2);
    EXPECT_EQ(queue_->Row(2).state, TaskState::kPaused);
    const auto path = queue_->Activate(1);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder_.string() + "/b.mp4");
    EXPECT_FALSE(queue_->Activate(0));
    ExpectMirrorInStep();
}

TEST_F(ScriptedQueueTest, DeleteRemovesTemporaryFilesOfItsOwnFolderButNeverAFinishedFile) {
    Add("a");
    Add("b");
    // The setting changes after the task was made: the task's own folder counts.
    ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, (home_.root() / "x").string()));
    queue_->Delete(0);
    EXPECT_EQ(Count("FakeScriptDeleted", 1), 1);
    EXPECT_EQ(std::string(engine_->SymbolAs<const char* (*)()>("FakeScriptDelTempPath")()),
              folder_.string() + "/|a.mp4");
    EXPECT_EQ(queue_->RunningCount(), 1);

    Script(2, kXlTaskComplete, 10, 1.0f);
    queue_->Tick();
    EXPECT_FALSE(queue_->TimerActive());
    queue_->Delete(0);
    EXPECT_EQ(queue_->RowCount(), 0);
    EXPECT_EQ(engine_->SymbolAs<int (*)()>("FakeScriptDelTempCalls")(), 1);
}

TEST_F(ScriptedQueueTest, BadNamesGiveFailedRowsAndTouchNothing) {
    const std::string names[] = {"../escape.mp4", "a/b.mp4", "..", "ctl\x01.mp4",
                                 std::string(300, 'n')};
    int index = 0;
    for (const auto& name : names) {
        queue_->AddDownloadTask(Request("k", index++, name, "http://127.0.0.1:1/x"));
    }
    ASSERT_EQ(queue_->RowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(queue_->Row(i).state, TaskState::kFailed) << i;
        EXPECT_EQ(queue_->Row(i).speedText, kFailedText) << i;
        EXPECT_FALSE(queue_->Row(i).failure.empty()) << i;
    }
    EXPECT_EQ(TaskCount(), 0);
    EXPECT_EQ(queue_->RunningCount(), 0);
    EXPECT_FALSE(queue_->TimerActive());
    EXPECT_FALSE(fs::exists(home_.root() / "escape.mp4"));
    // Deleting them asks the engine for nothing.
    queue_->Delete(0);
    EXPECT_EQ(engine_->SymbolAs<int (*)()>("FakeScriptDelTempCalls")(), 0);
}

TEST_F(ScriptedQueueTest, FolderUnderARegularFileGivesAFailedRow) {
    const fs::path file = home_.root() / "plain";
    std::ofstream(file) << "x";
    ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, (file / "films").string()));
    Add("a");
    ASSERT_EQ(queue_->RowCount(), 1);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(queue_->Row(0).failure, kFolderCreateFailedText);
    ASSERT_EQ(observer_.messages.size(), 1u);
    EXPECT_EQ(observer_.messages[0], kFolderCreateFailedText);
    EXPECT_EQ(TaskCount(), 0);
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(ScriptedQueueTest, FolderThatCannotBeWrittenGivesAFailedRow) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    Add("a");
    fs::permissions(folder_, fs::perms::owner_all);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(TaskCount(), 0);
}

TEST_F(ScriptedQueueTest, AddressTheEngineRefusesGivesAFailedRow) {
    engine_->SymbolAs<void (*)(int, int)>("FakeScriptReset")(1, 1);
    Add("a");
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(queue_->RunningCount(), 0);
    EXPECT_FALSE(queue_->TimerActive());
}

TEST(ScriptedQueueInit, EngineThatDoesNotStartIsReportedAndAddingSaysSoAgain) {
    test::ScopedEnv program("ZUNVO_PROGRAM_DIR", FAKE_SCRIPT_DIR);
    test::ScopedTestHome home;
    std::string error;
    auto engine = platform::Module::Load(std::string(FAKE_SCRIPT_DIR) + "/libxldl.so", &error);
    ASSERT_TRUE(engine) << error;
    engine->SymbolAs<void (*)(int, int)>("FakeScriptReset")(0, 0);
    MirrorObserver observer;
    DownloadQueue queue;
    queue.SetObserver(&observer);
    EXPECT_FALSE(queue.InitDownloads());
    queue.AddDownloadTask(Request("a", 0, "a.mp4", "http://127.0.0.1:1/a"));
    EXPECT_EQ(observer.messages,
              (std::vector<std::string>{kEngineInitFailedText, kEngineInitFailedText}));
    EXPECT_EQ(queue.RowCount(), 0);
    engine->SymbolAs<void (*)(int, int)>("FakeScriptReset")(1, 0);
}

TEST_F(ScriptedQueueTest, UnfinishedTasksComeBackAfterARestartWithAFreshLookup) {
    MemoryTaskStore store;
    queue_->SetStore(&store);
    Add("a");
    Add("b");
    Add("c");
    Script(1, kXlTaskComplete, 10, 1.0f);
    Script(2, kXlTaskRunning, 10, 0.1f);
    queue_->Tick();    // a finished, c started
    queue_->Pause(2);  // c paused
    queue_->AddDownloadTask(Request("bad", 0, "x/y", "http://127.0.0.1:1/x"));  // failed
    ASSERT_EQ(store.order.size(), 3u);  // the failed row is not kept
    queue_.reset();                     // the client quits

    engine_->SymbolAs<void (*)(int, int)>("FakeScriptReset")(1, 0);
    MirrorObserver observer;
    std::vector<std::string> lookedUp;
    DownloadQueue queue;
    queue.SetObserver(&observer);
    queue.SetStore(&store);
    queue.SetRelookup([&](const SavedTask& task, auto done) {
        lookedUp.push_back(task.sha1);
        done(FreshStream{"http://127.0.0.1:1/fresh-" + task.key, "FTN5K=newcookie"});
    });
    ASSERT_TRUE(queue.InitDownloads());
    queue.RestoreTasks();
    ASSERT_EQ(queue.RowCount(), 3);
    EXPECT_EQ(queue.Row(0).state, TaskState::kFinished);
    EXPECT_EQ(queue.Row(0).speedText, kFinishedText);
    EXPECT_EQ(queue.FinishedFilePath(0), folder_.string() + "/a.mp4");
    EXPECT_EQ(queue.Row(1).state, TaskState::kDownloading);
    // The one the user paused stays paused until resumed.
    EXPECT_EQ(queue.Row(2).state, TaskState::kPaused);
    EXPECT_EQ(queue.Row(2).speedText, kPausedText);
    EXPECT_EQ(lookedUp, (std::vector<std::string>{"sha-b"}));
    // Same file name and folder, so the engine continues the partial file.
    EXPECT_EQ(Field(1, 0), "http://127.0.0.1:1/fresh-b");
    EXPECT_EQ(Field(1, 1), "FTN5K=newcookie");
    EXPECT_EQ(Field(1, 2), "b.mp4");
    EXPECT_EQ(Field(1, 3), folder_.string() + "/");
    EXPECT_EQ(Count("FakeScriptStarts", 1), 1);
    EXPECT_TRUE(queue.TimerActive());
    queue.Resume(2);
    EXPECT_EQ(lookedUp, (std::vector<std::string>{"sha-b", "sha-c"}));
    EXPECT_EQ(queue.Row(2).state, TaskState::kDownloading);
    EXPECT_EQ(Field(2, 2), "c.mp4");
    EXPECT_FALSE(store.saved.at("c#0").paused);

    // Cleared and deleted tasks are forgotten.
    queue.ClearFinished();
    queue.Delete(0);
    ASSERT_EQ(store.order.size(), 1u);
    EXPECT_EQ(store.saved.begin()->second.key, "c");
}

TEST_F(ScriptedQueueTest, FailedRelookupGivesAFailedRow) {
    MemoryTaskStore store;
    store.Save(
        SavedTask{"a", 0, "a.mp4", "a.mp4", "10", "sha-a", "u", folder_.string() + "/", false});
    queue_->SetStore(&store);
    queue_->SetRelookup([](const SavedTask&, auto done) { done(std::nullopt); });
    queue_->RestoreTasks();
    ASSERT_EQ(queue_->RowCount(), 1);
    EXPECT_EQ(queue_->Row(0).state, TaskState::kFailed);
    EXPECT_EQ(queue_->RunningCount(), 0);
    EXPECT_FALSE(queue_->TimerActive());
    EXPECT_EQ(TaskCount(), 0);
}

}  // namespace
}  // namespace zunvo::download::testing

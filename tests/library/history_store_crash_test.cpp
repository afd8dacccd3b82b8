#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "library/cpp_sqlite3_exception.h"
#include "library/cpp_sqlite3_query.h"
#include "library/history_store.h"
#include "support/test_env.h"

namespace zunvo::library {
namespace {
namespace fs = std::filesystem;

constexpr int kBatchSize = 20000;

// The child: records batch after batch until it is killed, telling the parent
// through the pipe each time a batch starts.
[[noreturn]] void RecordForever(const std::string& databasePath, const std::string& settingsPath,
                                int signalFd) {
    try {
        HistoryStore store(databasePath, databasePath + ".no-template", settingsPath);
        store.Open();
        for (int batch = 0;; ++batch) {
            std::vector<PlayItem> items;
            items.reserve(kBatchSize);
            for (int i = 0; i < kBatchSize; ++i) {
                items.push_back(
                    {1, "batch " + std::to_string(batch) + " file's " + std::to_string(i) + " 文件",
                     "0123456789abcdef0123456789abcdef01234567", i});
            }
            const char started = 'b';
            if (write(signalFd, &started, 1) != 1) {
                _exit(3);
            }
            store.AddPlayRecords(items);
        }
    } catch (const CppSQLite3Exception&) {
        _exit(2);
    }
}

TEST(HistoryStoreCrashTest, KilledBatchLeavesAllOrNothing) {
    test::ScopedTestHome home;
    // Delays after the start of the third batch: early, mid and late in it.
    const int killDelaysMs[] = {2, 15, 40};
    int killedMidBatch = 0;
    for (const int delayMs : killDelaysMs) {
        SCOPED_TRACE(delayMs);
        const std::string path =
            (home.root() / ("crash-" + std::to_string(delayMs) + ".db")).string();
        const std::string settings = (home.root() / "config.ini").string();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            RecordForever(path, settings, fds[1]);
        }
        close(fds[1]);
        // Two whole batches first, then the kill lands inside the third.
        char started = 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(read(fds[0], &started, 1), 1) << "the recording child died early";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::error_code error;
        if (fs::file_size(path + "-journal", error) > 0 && !error) {
            ++killedMidBatch;  // a hot journal: the kill interrupted a transaction
        }

        HistoryStore reopened(path, path + ".no-template", settings);
        const LocalLists lists = reopened.Reload();
        std::map<std::string, int> rowsPerBatch;
        for (const PlayItem& item : lists.records) {
            ++rowsPerBatch[item.name.substr(0, item.name.find(" file's"))];
        }
        EXPECT_GE(lists.records.size(), 2u * kBatchSize);
        EXPECT_EQ(lists.records.size() % kBatchSize, 0u);
        for (const auto& [batch, rows] : rowsPerBatch) {
            EXPECT_EQ(rows, kBatchSize) << batch;
        }
        CppSQLite3Query check = reopened.Database().ExecuteQuery("pragma integrity_check");
        EXPECT_STREQ(check.ColumnText(0), "ok");
        check.Finalize();
        // The database takes new records after the crash.
        reopened.AddPlayRecord({0, "after", "/v/a.mp4", -1});
        EXPECT_EQ(reopened.ReadRecords().size(), lists.records.size() + 1);
    }
    // At least one kill hit a transaction in progress, so the rollback of a
    // half batch was really exercised.
    EXPECT_GT(killedMidBatch, 0);
}

}  // namespace
}  // namespace zunvo::library

/*
 * Tests PlayResume, which stores a playback position for each item in the history and seeks back
 * into it. Begin names the current item by a stream key or a path key. Each Observe call reports
 * the playing and ended flags, position and duration, and passes a seek callback. Reopen rebuilds
 * the history and resume to act as a restart. Stored positions are read through a separate store
 * after the history's database thread is idle.
 */
#include "media/play_resume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "library/history_store.h"
#include "library/play_history.h"
#include "library/play_positions.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/test_env.h"

namespace zunvo::media {
namespace {

using namespace std::chrono_literals;
using library::PlayPositionTable;

const std::string kFilm =
    PlayPositionTable::StreamKey("0123456789abcdef0123456789abcdef01234567", 2);
const std::string kClip = PlayPositionTable::PathKey("/home/u/clip.mp4");

class PlayResumeTest : public ::testing::Test {
protected:
    PlayResumeTest() { Reopen(); }

    // A new history and resume, as after a restart of the client.
    void Reopen() {
        // The resume holds a reference to *history_, so it is destroyed first.
        resume_.reset();
        history_.reset();
        history_ = std::make_unique<library::PlayHistory>(std::make_unique<library::HistoryStore>(
            platform::DatabasePath(), std::string(ZUNVO_TEST_PROGRAM_DIR) + "/zazaderazud.db",
            platform::SettingsPath()));
        resume_ = std::make_unique<PlayResume>(*history_);
    }
    // The player plays at `position` until the stored position is known.
    void PlayUntilSought(std::int32_t position, std::int32_t duration) {
        // The stored position is read asynchronously, so the first Observe calls may not seek yet.
        // The loop stops at the first seek or after 300 ms.
        test::PumpUntil(
            [&] {
                history_->WaitIdle();
                resume_->Observe(true, false, position, duration, seek_);
                return !seeks_.empty();
            },
            300ms);
    }
    std::optional<std::int32_t> Stored(const std::string& key) {
        history_->WaitIdle();
        library::HistoryStore store(platform::DatabasePath(), "", platform::SettingsPath());
        return PlayPositionTable(store).Stored(key);
    }

    test::ScopedTestHome home_;
    std::unique_ptr<library::PlayHistory> history_;
    std::unique_ptr<PlayResume> resume_;
    std::vector<std::int32_t> seeks_;
    std::function<void(std::int32_t)> seek_ = [this](std::int32_t ms) { seeks_.push_back(ms); };
};

TEST_F(PlayResumeTest, PauseKeepsThePositionAndReplayContinuesFiveSecondsBefore) {
    resume_->Begin(kFilm);
    PlayUntilSought(0, 600000);
    EXPECT_TRUE(seeks_.empty()) << "a first play starts at the beginning";
    resume_->Observe(true, false, 120000, 600000, seek_);
    resume_->Observe(false, false, 121000, 600000, seek_);  // paused
    EXPECT_EQ(Stored(kFilm), 121000);

    // Another item, then the film again from the history: 5 s before.
    resume_->Observe(true, false, 150000, 600000, seek_);
    resume_->Begin(kClip);
    EXPECT_EQ(Stored(kFilm), 150000) << "moving on keeps where the film was left";
    resume_->Begin(kFilm);
    PlayUntilSought(0, 600000);
    // The film was left at 150000 ms, so playback resumes 5000 ms earlier, at 145000.
    EXPECT_EQ(seeks_, (std::vector<std::int32_t>{145000}));
}

TEST_F(PlayResumeTest, SurvivesARestartAndAWatchedItemStartsOver) {
    resume_->Begin(kClip);
    PlayUntilSought(0, 100000);
    resume_->Observe(true, false, 40000, 100000, seek_);
    Reopen();  // quitting while playing keeps the position
    EXPECT_EQ(Stored(kClip), 40000);

    resume_->Begin(kClip);
    PlayUntilSought(0, 100000);
    EXPECT_EQ(seeks_, (std::vector<std::int32_t>{35000}));
    // Played on into the last 5 %, then the engine stops at the end.
    resume_->Observe(true, false, 99000, 100000, seek_);
    resume_->Observe(false, true, 0, 0, seek_);
    EXPECT_EQ(Stored(kClip), std::nullopt);
    seeks_.clear();
    resume_->Begin(kClip);
    PlayUntilSought(0, 100000);
    EXPECT_TRUE(seeks_.empty());
}

TEST_F(PlayResumeTest, NoTracesKeptStoresNothing) {
    platform::EnsureFolder(platform::DataFolder());
    // With this setting at "0", the test expects no position to be stored.
    platform::WritePrivateProfileString("Config", "bBaoliu", "0", platform::SettingsPath());
    resume_->Begin(kFilm);
    PlayUntilSought(0, 600000);
    resume_->Observe(true, false, 300000, 600000, seek_);
    resume_->Observe(false, true, 0, 0, seek_);
    platform::WritePrivateProfileString("Config", "bBaoliu", "1", platform::SettingsPath());
    EXPECT_EQ(Stored(kFilm), std::nullopt);
}

}  // namespace
}  // namespace zunvo::media

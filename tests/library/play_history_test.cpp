// The play list and bookmark list kept in step with the history database,
// with the statements on the history's own thread.
#include "library/play_history.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <vector>

#include "library/cpp_sqlite3_db.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/test_env.h"

namespace zunvo::library {
namespace {

using namespace std::chrono_literals;

// Keeps every notification in arrival order, so tests can count reloads and compare the lists each
// one carried.
class RecordingObserver : public PlayHistoryObserver {
public:
    std::vector<std::vector<Bookmark>> bookmarkReloads;
    std::vector<std::vector<PlayItem>> replaced;
    std::vector<std::vector<PlayItem>> appended;

    void OnBookmarksReloaded(const std::vector<Bookmark>& bookmarks) override {
        bookmarkReloads.push_back(bookmarks);
    }
    void OnPlayListReplaced(const std::vector<PlayItem>& items) override {
        replaced.push_back(items);
    }
    void OnPlayListAppended(const std::vector<PlayItem>& items) override {
        appended.push_back(items);
    }
};

class PlayHistoryTest : public ::testing::Test {
protected:
    PlayHistoryTest() {
        // The store gets the data-folder database, the template from the build's program folder
        // and the settings path, and PlayHistory takes ownership of it.
        history_ = std::make_unique<PlayHistory>(std::make_unique<HistoryStore>(
            platform::DatabasePath(), std::string(ZUNVO_TEST_PROGRAM_DIR) + "/zazaderazud.db",
            platform::SettingsPath()));
        history_->SetObserver(&observer_);
    }
    // Work finishes on the history's thread and results arrive through the Qt event loop. The wait
    // and pump are done twice so that work started by the first round of delivered results also
    // finishes.
    void Settle() {
        history_->WaitIdle();
        test::PumpFor(20ms);
        history_->WaitIdle();
        test::PumpFor(20ms);
    }
    // Runs SQL on a connection of its own (the test's view of the file).
    void Sql(const std::string& statement) {
        CppSQLite3DB db;
        db.OpenDatabase(platform::DatabasePath().c_str());
        db.ExecuteUpdate(statement.c_str());
    }
    // Waits for pending statements only while history_ exists. It then reads the file through a
    // separate store with an empty template path, so it sees only what was committed.
    std::vector<PlayItem> Stored() {
        if (history_) {
            history_->WaitIdle();
        }
        HistoryStore store(platform::DatabasePath(), "", platform::SettingsPath());
        store.Open();
        return store.ReadRecords();
    }
    // Writes bBaoliu as 1 or 0 in the Config section of the settings file.
    void SetKeepHistory(bool keep) {
        platform::EnsureFolder(platform::DataFolder());
        platform::WritePrivateProfileString("Config", "bBaoliu", keep ? "1" : "0",
                                            platform::SettingsPath());
    }

    test::ScopedTestHome home_;
    RecordingObserver observer_;
    std::unique_ptr<PlayHistory> history_;
};

const PlayItem kFilm{1, "It's a film.mp4", "0123456789abcdef0123456789abcdef01234567", 2};
const PlayItem kClip{0, "clip.mp4", "/home/u/clip.mp4", -1};

TEST_F(PlayHistoryTest, ReloadReadsBookmarksAndHistoryInStoredOrder) {
    history_->ReloadLocalLists();
    Settle();
    history_->AddPlayItems({kFilm, kClip});
    history_->AddPlayItems({kFilm});
    history_->AddBookmark("电影 'site'", "http://films.example/a?b=1&c='2'");
    history_->AddBookmark("二", "http://two.example/");
    Settle();
    // Two AddPlayItems calls give two append notifications: one per call, not one per item.
    ASSERT_EQ(observer_.appended.size(), 2u);
    EXPECT_EQ(history_->PlayList(), (std::vector<PlayItem>{kFilm, kClip, kFilm}));

    // A fresh start sees the same lists.
    RecordingObserver later;
    // A PlayHistory built without arguments opens the same default database, as the lists read
    // back show.
    history_ = std::make_unique<PlayHistory>();
    history_->SetObserver(&later);
    bool done = false;
    history_->ReloadLocalLists([&] { done = true; });
    Settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(history_->PlayList(), (std::vector<PlayItem>{kFilm, kClip, kFilm}));
    ASSERT_EQ(later.replaced.size(), 1u);
    EXPECT_EQ(later.replaced[0], history_->PlayList());
    ASSERT_EQ(later.bookmarkReloads.size(), 1u);
    EXPECT_EQ(later.bookmarkReloads[0],
              (std::vector<Bookmark>{{"电影 'site'", "http://films.example/a?b=1&c='2'"},
                                     {"二", "http://two.example/"}}));
    // Indexes count from zero in stored order. Index 2 is past the two bookmarks and -1 is before
    // them, so both give nullopt.
    EXPECT_EQ(history_->BookmarkAddress(1), "http://two.example/");
    EXPECT_EQ(history_->BookmarkAddress(2), std::nullopt);
    EXPECT_EQ(history_->BookmarkAddress(-1), std::nullopt);
}

TEST_F(PlayHistoryTest, WithoutHistoryKeepingPlaysShowButAreNotStored) {
    history_->AddPlayItems({kClip});
    Settle();
    // From here on, kFilm joins the shown list but not the file.
    SetKeepHistory(false);
    history_->AddPlayItems({kFilm});
    Settle();
    EXPECT_EQ(history_->PlayList(), (std::vector<PlayItem>{kClip, kFilm}));
    EXPECT_EQ(Stored(), std::vector<PlayItem>{kClip});
    // A reload keeps what is shown: the history is not loaded.
    history_->ReloadLocalLists();
    Settle();
    // With keeping off, Reload sends no replacement, so the shown list survives.
    EXPECT_TRUE(observer_.replaced.empty());
    EXPECT_EQ(history_->PlayList(), (std::vector<PlayItem>{kClip, kFilm}));
    // Deleting one keeps the list parallel to the tree.
    history_->DeletePlayRecord(1);
    Settle();
    EXPECT_EQ(history_->PlayList(), std::vector<PlayItem>{kClip});
}

TEST_F(PlayHistoryTest, AFailedStatementKeepsWhatTheListsShowed) {
    history_->AddPlayItems({kClip});
    Settle();
    Sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON tb_record WHEN NEW.name = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    Sql("CREATE TRIGGER refuse_clear BEFORE DELETE ON tb_record "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The observer is reset so that only notifications after the triggers count.
    observer_ = RecordingObserver();

    // One bad row: the whole listing stays out, none of it half stored.
    history_->AddPlayItems({kFilm, {1, "bad", "h", 1}, kFilm});
    history_->ClearPlayHistory();
    history_->DeletePlayRecord(0);
    Settle();
    EXPECT_TRUE(observer_.appended.empty());
    EXPECT_EQ(history_->PlayList(), std::vector<PlayItem>{kClip});
    EXPECT_EQ(Stored(), std::vector<PlayItem>{kClip});
}

TEST_F(PlayHistoryTest, DeletingARecordRemovesEveryEntryOfThatName) {
    const PlayItem other{0, "other.mp4", "/o.mp4", -1};
    history_->AddPlayItems({kFilm, other, kFilm});
    Settle();
    // Index 2 is the second kFilm. Deleting it removes both kFilm entries by name. Index 5 is past
    // the three entries and changes nothing.
    history_->DeletePlayRecord(2);
    history_->DeletePlayRecord(5);  // past the list: nothing
    Settle();
    EXPECT_EQ(history_->PlayList(), std::vector<PlayItem>{other});
    EXPECT_EQ(Stored(), std::vector<PlayItem>{other});
    ASSERT_FALSE(observer_.replaced.empty());
    // After the delete the observer gets the whole new list as a replacement.
    EXPECT_EQ(observer_.replaced.back(), std::vector<PlayItem>{other});

    history_->ClearPlayHistory();
    Settle();
    EXPECT_TRUE(history_->PlayList().empty());
    EXPECT_TRUE(Stored().empty());
}

TEST_F(PlayHistoryTest, DeletingTheLastBookmarkOfNoneStillRebuildsTheBar) {
    // Even with no bookmarks, the delete sends a reload carrying an empty list.
    history_->DeleteLastBookmark();
    Settle();
    ASSERT_EQ(observer_.bookmarkReloads.size(), 1u);
    EXPECT_TRUE(observer_.bookmarkReloads[0].empty());
    history_->AddBookmark("a", "http://a/");
    history_->AddBookmark("b", "http://b/");
    history_->DeleteLastBookmark();
    Settle();
    EXPECT_EQ(observer_.bookmarkReloads.back(), (std::vector<Bookmark>{{"a", "http://a/"}}));
}

TEST_F(PlayHistoryTest, StatementsAskedForBeforeTheHistoryGoesAreNotLost) {
    std::vector<PlayItem> many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back({1, "第" + std::to_string(i) + "集", "h", i});
    }
    history_->AddPlayItems(many);
    // Destroying the history must first carry out the queued insert of all 1000 items. Stored
    // cannot wait here, because history_ is null.
    history_.reset();
    EXPECT_EQ(Stored(), many);
}

}  // namespace
}  // namespace zunvo::library

/*
 * Tests HistoryStore against real SQLite files kept inside a scoped test home. The tests cover the
 * first open from the template beside the program, names of any text stored and deleted by name,
 * history keeping read from config.ini, and whole batches left out when one row fails. They also
 * cover files that are not usable databases. Checks read values back over a separate CppSQLite3DB
 * connection, so a fault in the store's reading code cannot hide a fault in its writing.
 */
#include "library/history_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "library/cpp_sqlite3_exception.h"
#include "library/cpp_sqlite3_query.h"
#include "platform/paths.h"
#include "support/test_env.h"

namespace zunvo::library {
namespace {
namespace fs = std::filesystem;

// A fixed 40-character hex string, used as the hash field of the play-mode-1 items below.
const char kHash[] = "0123456789abcdef0123456789abcdef01234567";

// Reads one value with a connection of its own, so checks never depend on
// the store's reading code.
std::string QueryValue(const std::string& path, const std::string& sql) {
    CppSQLite3DB db;
    db.OpenDatabase(path.c_str());
    CppSQLite3Query query = db.ExecuteQuery(sql.c_str());
    // The result is "<null>" both when no row comes back and when the column text pointer is null,
    // so callers cannot tell these two cases apart.
    const char* value = query.IsEnd() ? nullptr : query.ColumnText(0);
    return value ? value : "<null>";
}

int RecordCount(const std::string& path) {
    // count(*) always yields exactly one row, so std::stoi always gets digits here.
    return std::stoi(QueryValue(path, "select count(*) from tb_record"));
}

void WriteSettings(const std::string& body) {
    // Replaces the whole settings file, so each case starts from its own text only.
    test::WriteFileBytes(platform::SettingsPath(), body);
}

// The store finds its template in the program folder; the build tells where
// that is when the test runner has not.
void SetProgramFolderWhenUnset() {
    setenv("ZUNVO_PROGRAM_DIR", ZUNVO_TEST_PROGRAM_DIR, 0);
}

// Members are built in declaration order, so home_ exists before store_. Building store_ creates
// nothing on disk, as the first test checks before its first Reload.
class HistoryStoreTest : public ::testing::Test {
protected:
    HistoryStoreTest() { SetProgramFolderWhenUnset(); }

    test::ScopedTestHome home_;
    HistoryStore store_;  // the data folder, the template beside the program, config.ini
};

TEST_F(HistoryStoreTest, FirstOpenCopiesTheTemplateAndCreatesTheHistoryTable) {
    // The template must already be in place and the data folder must be absent, so the first
    // Reload has to create both the folder and the database copy.
    ASSERT_TRUE(fs::exists(platform::ProgramFile("zazaderazud.db")));
    ASSERT_FALSE(fs::exists(platform::DataFolder()));
    const LocalLists lists = store_.Reload();
    EXPECT_TRUE(lists.bookmarks.empty());
    EXPECT_TRUE(lists.records.empty());
    EXPECT_TRUE(lists.historyLoaded);
    EXPECT_EQ(store_.DatabasePath(), platform::DataFolder() + "/zazaderazud.db");
    ASSERT_TRUE(fs::exists(store_.DatabasePath()));
    // The CREATE statement is compared as text, so its spacing and quoting must match exactly. A
    // table built another way with the same columns would fail this check.
    EXPECT_EQ(
        QueryValue(store_.DatabasePath(), "select sql from sqlite_master where name='tb_record'"),
        "CREATE TABLE \"tb_record\" (\"id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT "
        "NULL,\"play_mode\"  INTEGER,\"hash\"  TEXT,\"torrent_index\"  TEXT,\"name\"  "
        "TEXT)");
    // Nothing but the database itself is left in the data folder.
    int entries = 0;
    // Any journal or temporary file left beside the database after Reload would raise this count
    // above one.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(platform::DataFolder())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(HistoryStoreTest, ExistingDatabaseIsNeverReplacedByTheTemplate) {
    store_.Reload();
    store_.AddBookmark("kept", "http://kept/");
    store_.AddPlayRecord({0, "kept.mp4", "/v/kept.mp4", -1});
    // Close releases the file, so the second store opens it afresh. Finding the bookmark and the
    // record there shows the existing file was opened and not replaced by the template.
    store_.Close();

    HistoryStore again;
    const LocalLists lists = again.Reload();
    EXPECT_EQ(lists.bookmarks, (std::vector<Bookmark>{{"kept", "http://kept/"}}));
    EXPECT_EQ(lists.records, (std::vector<PlayItem>{{0, "kept.mp4", "/v/kept.mp4", -1}}));
}

TEST_F(HistoryStoreTest, CopyOfAReadOnlyTemplateTakesWrites) {
    const fs::path readOnly = home_.root() / "install" / "zazaderazud.db";
    fs::create_directories(readOnly.parent_path());
    fs::copy_file(platform::ProgramFile("zazaderazud.db"), readOnly);
    // The permissions are replaced with read bits only, so a copy that carried the template's mode
    // along would be read-only as well.
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    // The template argument points at the read-only copy, while the database path is the fixture's
    // usual one.
    HistoryStore store(store_.DatabasePath(), readOnly.string(), platform::SettingsPath());
    store.Reload();
    store.AddBookmark("b", "http://b/");
    store.AddPlayRecord({0, "a", "/a", -1});
    EXPECT_EQ(store.ReadBookmarks().size(), 1u);
    EXPECT_EQ(store.ReadRecords().size(), 1u);
    // Checked on the file too: a superuser writes to read-only files anyway.
    EXPECT_NE(fs::status(store_.DatabasePath()).permissions() & fs::perms::owner_write,
              fs::perms::none);
    // The template keeps its read-only mode; only the copy gained write permission.
    EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(HistoryStoreTest, WithoutTemplateTheBookmarkTableIsCreated) {
    // The template path does not exist, so the store has to create its tables itself. The later
    // DeleteLastBookmark then removes "second", the newer of the two bookmarks.
    HistoryStore store(store_.DatabasePath(), (home_.root() / "no-template.db").string(),
                       platform::SettingsPath());
    const LocalLists lists = store.Reload();
    EXPECT_TRUE(lists.bookmarks.empty());
    store.AddBookmark("first", "http://first/");
    store.AddBookmark("second", "http://second/");
    store.DeleteLastBookmark();
    EXPECT_EQ(store.ReadBookmarks(), (std::vector<Bookmark>{{"first", "http://first/"}}));
}

// Quotes, SQL fragments, empty strings, printf markers, backslashes, newlines and tabs must all
// round-trip unchanged through adding, listing and deleting by name.
TEST_F(HistoryStoreTest, NamesOfAnyTextAreStoredListedAndDeleted) {
    const std::vector<PlayItem> items = {
        {1, "Schindler's List.mkv", kHash, 0},
        {1, "千与千寻 (2001).mp4", kHash, 1},
        {0, "'", "/home/o'neil/'quoted'.avi", -1},
        {0, "x'); delete from url; --", "http://h/a'b", -1},
        {0, "", "", -1},
        {1, "100% \"real\" \\ %s %q", kHash, 7},
        {0, "multi\nline\ttab", "/tmp/x", -1},
    };
    store_.Reload();
    store_.AddBookmark("O'Brien 的影院", "http://o'brien/?a='1'&b=\"2\"");
    for (const PlayItem& item : items) {
        store_.AddPlayRecord(item);
    }
    EXPECT_EQ(store_.ReadRecords(), items);
    EXPECT_EQ(store_.ReadBookmarks(),
              (std::vector<Bookmark>{{"O'Brien 的影院", "http://o'brien/?a='1'&b=\"2\""}}));
    // Stored as UTF-8 bytes, not in some other encoding.
    EXPECT_EQ(QueryValue(store_.DatabasePath(), "select hex(name) from tb_record where id=2"),
              "E58D83E4B88EE58D83E5AFBB20283230303129"
              "2E6D7034");

    std::vector<PlayItem> remaining = items;
    // Each name appears once, so each pass deletes exactly one row and the remaining rows keep
    // their order.
    while (!remaining.empty()) {
        const std::string name = remaining.front().name;
        SCOPED_TRACE(name);
        EXPECT_EQ(store_.DeletePlayRecords(name), 1);
        remaining.erase(remaining.begin());
        EXPECT_EQ(store_.ReadRecords(), remaining);
    }
    // Deleting records never touches the bookmark table.
    EXPECT_EQ(store_.ReadBookmarks().size(), 1u);
}

TEST_F(HistoryStoreTest, DeletingANameRemovesEveryRecordWithIt) {
    store_.Reload();
    store_.AddPlayRecord({1, "Ep 1", kHash, 0});
    store_.AddPlayRecord({1, "It's me", kHash, 1});
    store_.AddPlayRecord({1, "Ep 2", kHash, 2});
    store_.AddPlayRecord({0, "It's me", "/v/me.mp4", -1});
    // Both rows named "It's me" go, whatever their play mode, so matching is on the name alone.
    // The return value is the number of rows removed.
    EXPECT_EQ(store_.DeletePlayRecords("It's me"), 2);
    EXPECT_EQ(store_.ReadRecords(),
              (std::vector<PlayItem>{{1, "Ep 1", kHash, 0}, {1, "Ep 2", kHash, 2}}));
    EXPECT_EQ(store_.DeletePlayRecords("It's me"), 0);
    EXPECT_EQ(store_.DeletePlayRecords("it's me"), 0);  // names match exactly
}

// Both int32 extremes read back unchanged. The raw query shows -1 kept as -1 in the file, even
// though torrent_index is declared TEXT.
TEST_F(HistoryStoreTest, IndexesAndModesReadBackAsStored) {
    const std::vector<PlayItem> items = {
        {1, "a", kHash, -1},
        {1, "b", kHash, 0},
        {1, "c", kHash, 2147483647},
        {0, "d", "/d", -2147483647 - 1},
    };
    store_.Reload();
    for (const PlayItem& item : items) {
        store_.AddPlayRecord(item);
    }
    EXPECT_EQ(store_.ReadRecords(), items);
    EXPECT_EQ(
        QueryValue(store_.DatabasePath(), "select torrent_index from tb_record where name='a'"),
        "-1");
}

// An empty file, 1 or 2 keeps the history; 0 and off stop it. [config] with BBAOLIU=0 also stops
// it, so section and key match without regard to case.
TEST_F(HistoryStoreTest, HistoryKeepingFollowsTheSetting) {
    const struct {
        const char* settings;
        bool keeps;
    } cases[] = {
        {"", true},
        {"[Config]\nbBaoliu=1\n", true},
        {"[Config]\nbBaoliu=2\n", true},
        {"[config]\nBBAOLIU=0\n", false},
        {"[Config]\nbBaoliu=0\n", false},
        {"[Config]\nbBaoliu=off\n", false},
    };
    store_.Reload();
    store_.AddPlayRecord({0, "earlier run", "/v/e.mp4", -1});
    // The settings file changes between cases without a new Reload, so the setting is read again
    // on each add, not once at open. With keeping off, the rows from earlier cases stay in the
    // file, but Reload reports historyLoaded false and no records.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        const int before = RecordCount(store_.DatabasePath());
        store_.AddPlayRecord({0, "one", "/v/1.mp4", -1});
        store_.AddPlayRecords({{1, "two", kHash, 0}, {1, "three", kHash, 1}});
        EXPECT_EQ(RecordCount(store_.DatabasePath()), before + (c.keeps ? 3 : 0));
        const LocalLists lists = store_.Reload();
        EXPECT_EQ(lists.historyLoaded, c.keeps);
        EXPECT_EQ(lists.records.size(), c.keeps ? static_cast<size_t>(before + 3) : 0u);
    }
}

// The newest bookmark left is deleted each time. After adding three, three goes; after four is
// added, four goes and then two's, leaving 一. Calls on an empty table do nothing.
TEST_F(HistoryStoreTest, NewestBookmarkIsDeletedFirst) {
    store_.Reload();
    store_.DeleteLastBookmark();  // nothing there: no error
    EXPECT_TRUE(store_.ReadBookmarks().empty());
    store_.AddBookmark("一", "http://1/");
    store_.AddBookmark("two's", "http://2/");
    store_.AddBookmark("three", "http://3/");
    store_.DeleteLastBookmark();
    store_.AddBookmark("four", "http://4/");
    store_.DeleteLastBookmark();
    store_.DeleteLastBookmark();
    EXPECT_EQ(store_.ReadBookmarks(), (std::vector<Bookmark>{{"一", "http://1/"}}));
    store_.DeleteLastBookmark();
    store_.DeleteLastBookmark();
    EXPECT_TRUE(store_.ReadBookmarks().empty());
}

// ClearPlayHistory empties the records only.
TEST_F(HistoryStoreTest, ClearingTheHistoryKeepsTheBookmarks) {
    store_.Reload();
    store_.AddBookmark("site", "http://site/");
    store_.AddPlayRecords({{1, "a", kHash, 0}, {1, "b", kHash, 1}});
    store_.ClearPlayHistory();
    const LocalLists lists = store_.Reload();
    EXPECT_TRUE(lists.records.empty());
    EXPECT_EQ(lists.bookmarks, (std::vector<Bookmark>{{"site", "http://site/"}}));
}

// The 1000 batch items read back after the earlier single record, in insertion order.
TEST_F(HistoryStoreTest, BatchStoresEveryItemInOrder) {
    std::vector<PlayItem> listing;
    for (int i = 0; i < 1000; ++i) {
        listing.push_back({1, "第" + std::to_string(i) + "集 'ep'", kHash, i});
    }
    store_.Reload();
    store_.AddPlayRecord({0, "before", "/v/b.mp4", -1});
    store_.AddPlayRecords(listing);
    std::vector<PlayItem> expected{{0, "before", "/v/b.mp4", -1}};
    expected.insert(expected.end(), listing.begin(), listing.end());
    EXPECT_EQ(store_.ReadRecords(), expected);
}

TEST_F(HistoryStoreTest, FailedStatementsLeaveBothTablesUnchanged) {
    store_.Reload();
    store_.AddBookmark("site", "http://site/");
    store_.AddPlayRecord({0, "before", "/v/b.mp4", -1});
    // A trigger stands in for any failure in the middle of a batch (disk full,
    // I/O error): it refuses one particular row.
    store_.Database().ExecuteUpdate(
        "create trigger refuse before insert on tb_record when new.name='refused' "
        "begin select raise(abort, 'refused by test'); end");
    const std::vector<PlayItem> expectedRecords{{0, "before", "/v/b.mp4", -1}};
    const std::vector<Bookmark> expectedBookmarks{{"site", "http://site/"}};

    const struct {
        const char* name;
        std::vector<PlayItem> batch;
        size_t failing;  // the item that fails on its own as well
    } cases[] = {
        {"refused first", {{0, "refused", "/x", -1}, {0, "ok", "/y", -1}}, 0},
        {"refused in the middle",
         {{0, "ok1", "/y", -1},
          {0, "ok2", "/y", -1},
          {0, "refused", "/x", -1},
          {0, "ok3", "/y", -1}},
         2},
        {"refused last", {{0, "ok1", "/y", -1}, {0, "refused", "/x", -1}}, 1},
        {"text cut by a zero byte",
         {{0, "ok1", "/y", -1}, {0, std::string("a\0b", 3), "/x", -1}},
         1},
    };
    // Each batch must throw and leave none of its rows, including the rows before the refused one,
    // so a batch is all or nothing. Adding the failing item alone must throw as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(store_.AddPlayRecords(c.batch), CppSQLite3Exception);
        EXPECT_THROW(store_.AddPlayRecord(c.batch[c.failing]), CppSQLite3Exception);
        EXPECT_EQ(store_.ReadRecords(), expectedRecords);
        EXPECT_EQ(store_.ReadBookmarks(), expectedBookmarks);
    }
    // A bookmark title holding a zero byte also makes the store throw, and the bookmarks stay as
    // they were.
    EXPECT_THROW(store_.AddBookmark(std::string("cut\0", 4), "http://x/"), CppSQLite3Exception);
    EXPECT_EQ(store_.ReadBookmarks(), expectedBookmarks);

    // The failed batches left no transaction open: the next one is stored
    // and survives a reopen.
    store_.AddPlayRecords({{0, "after", "/v/a.mp4", -1}});
    // Close followed by a fresh store shows that the row added after the failures was committed.
    store_.Close();
    HistoryStore reopened;
    EXPECT_EQ(reopened.Reload().records,
              (std::vector<PlayItem>{{0, "before", "/v/b.mp4", -1}, {0, "after", "/v/a.mp4", -1}}));
}

// Neither garbage file may crash the store. Reload must throw code 26, leave the store closed and
// keep the file byte for byte.
TEST_F(HistoryStoreTest, UnusableDatabaseFilesThrowInsteadOfCrashing) {
    std::mt19937 random(20261212);
    // 64 KiB of noise from a fixed seed, so every run writes the same bytes.
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random());
    }
    // The SQLite header text with its terminating zero byte, followed by the first 8 KiB of the
    // same noise.
    std::string fakeHeader = std::string("SQLite format 3") + '\0' + noise.substr(0, 8192);
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"random bytes", noise, 26},
        {"a header followed by random bytes", fakeHeader, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileBytes(store_.DatabasePath(), c.bytes);
        HistoryStore store;
        try {
            store.Reload();
            ADD_FAILURE() << "no exception";
        } catch (const CppSQLite3Exception& error) {
            EXPECT_EQ(error.ErrorCode(), c.code) << error.ErrorMessage();
        }
        // After the failed Reload the store is not open, and a later add throws instead of
        // writing.
        EXPECT_FALSE(store.IsOpen());
        EXPECT_THROW(store.AddPlayRecord({0, "x", "/x", -1}), CppSQLite3Exception);
        // The file is left for the user to rescue; it is not overwritten.
        EXPECT_EQ(test::ReadFileBytes(store_.DatabasePath()), c.bytes);
    }
}

// A zero-length file is accepted and given tables, unlike the garbage files above.
TEST_F(HistoryStoreTest, EmptyDatabaseFileIsUsed) {
    test::WriteFileBytes(store_.DatabasePath(), "");
    const LocalLists lists = store_.Reload();
    EXPECT_TRUE(lists.bookmarks.empty());
    store_.AddBookmark("b", "http://b/");
    EXPECT_EQ(store_.ReadBookmarks().size(), 1u);
}

}  // namespace
}  // namespace zunvo::library

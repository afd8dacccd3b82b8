/*
 * Tests PlayPositionTable, which keeps playback positions in the history database under text keys
 * and answers where to resume. Stream keys are built from a lowercased hash and a file index, and
 * local keys from a path. ResumeFrom backs off 5000, returns 0 near the start and in the last 5
 * percent, and no position is stored while history keeping is off.
 */
#include "library/play_positions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "library/cpp_sqlite3_db.h"
#include "library/cpp_sqlite3_query.h"
#include "platform/paths.h"
#include "support/test_env.h"

namespace zunvo::library {
namespace {

// The schema of the history's own tables, read with a connection of its own.
std::string Schema(const std::string& path, const std::string& table) {
    CppSQLite3DB db;
    db.OpenDatabase(path.c_str());
    CppSQLite3Query query =
        db.ExecuteQuery(("select sql from sqlite_master where name = '" + table + "'").c_str());
    const char* sql = query.IsEnd() ? nullptr : query.ColumnText(0);
    return sql ? sql : "<none>";
}

class PlayPositionsTest : public ::testing::Test {
protected:
    PlayPositionsTest() { setenv("ZUNVO_PROGRAM_DIR", ZUNVO_TEST_PROGRAM_DIR, 0); }

    test::ScopedTestHome home_;
    HistoryStore store_;
    // store_ is declared before positions_, so the store already exists when the table is built
    // from it.
    PlayPositionTable positions_{store_};
};

TEST_F(PlayPositionsTest, ReplayStartsFiveSecondsBeforeWhereItWasLeft) {
    const std::string film =
        PlayPositionTable::StreamKey("ABCDEF0123456789abcdef0123456789ABCDEF01", 2);
    EXPECT_EQ(film, "bt:abcdef0123456789abcdef0123456789abcdef01:2");
    const std::string local = PlayPositionTable::PathKey("/home/a/片子 1.mkv");

    // Position 600000 less 5000 gives 595000, while 3000 is under 5000 and gives 0. The last 5 %
    // of 6000000 starts at 5700000, so 5699999 resumes at 5694999 and 5700000 at 0. With duration
    // 0 only the back-off applies.
    const struct {
        const char* what;
        std::int32_t position;
        std::int32_t duration;
        std::int32_t resumesAt;
    } cases[] = {
        {"middle", 600000, 6000000, 595000},
        {"near the start", 3000, 6000000, 0},
        {"just before the last 5 %", 5699999, 6000000, 5694999},
        {"in the last 5 %: watched", 5700000, 6000000, 0},
        {"at the end", 6000000, 6000000, 0},
        {"duration unknown", 42000, 0, 37000},
        {"nothing played", 0, 6000000, 0},
    };
    for (const auto& c : cases) {
        positions_.Save(film, 100000, 6000000);  // an earlier position is replaced
        positions_.Save(film, c.position, c.duration);
        EXPECT_EQ(positions_.ResumeFrom(film), c.resumesAt) << c.what;
    }
    // Keys are separate: another file of the same torrent, a local path.
    positions_.Save(film, 600000, 6000000);
    positions_.Save(local, 90000, 100000);
    // The same hash with index 3 has no saved position, so it resumes at 0.
    EXPECT_EQ(positions_.ResumeFrom(
                  PlayPositionTable::StreamKey("abcdef0123456789abcdef0123456789abcdef01", 3)),
              0);
    // 90000 is below 95000, the start of the last 5 % of 100000, so the position resumes at 85000.
    EXPECT_EQ(positions_.ResumeFrom(local), 85000);
    EXPECT_EQ(positions_.ResumeFrom(film), 595000);
    // Quotes in a path are text, not SQL.
    const std::string odd = PlayPositionTable::PathKey("/x/it's \"a\"; drop table tb_record;--");
    positions_.Save(odd, 20000, 0);
    EXPECT_EQ(positions_.ResumeFrom(odd), 15000);
}

TEST_F(PlayPositionsTest, KeepsBetweenRunsAndLeavesTheHistoryTablesAlone) {
    store_.Open();
    // The CREATE text of tb_record and url is taken before saving a position and compared after
    // reopening, so these tables must stay as they were.
    const std::string recordSchema = Schema(store_.DatabasePath(), "tb_record");
    const std::string urlSchema = Schema(store_.DatabasePath(), "url");
    positions_.Save("file:/a.mkv", 30000, 60000);
    store_.Close();

    HistoryStore again;
    PlayPositionTable reopened(again);
    // A new store and table over the same file still find the position: 30000 less 5000.
    EXPECT_EQ(reopened.ResumeFrom("file:/a.mkv"), 25000);
    EXPECT_EQ(Schema(again.DatabasePath(), "tb_record"), recordSchema);
    EXPECT_EQ(Schema(again.DatabasePath(), "url"), urlSchema);
}

TEST_F(PlayPositionsTest, NoTracesKeptStoresNoPosition) {
    test::WriteFileBytes(platform::SettingsPath(), "[Config]\nbBaoliu=0\n");
    positions_.Save("file:/a.mkv", 30000, 60000);
    EXPECT_EQ(positions_.ResumeFrom("file:/a.mkv"), 0);
    test::WriteFileBytes(platform::SettingsPath(), "[Config]\nbBaoliu=1\n");
    // Turning keeping back on shows that no row was written while it was off, not merely one
    // hidden by the setting.
    EXPECT_FALSE(positions_.Stored("file:/a.mkv").has_value()) << "nothing was written while off";
}

}  // namespace
}  // namespace zunvo::library

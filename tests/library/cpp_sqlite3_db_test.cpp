/*
 * Tests the SQLite wrapper's connection and query classes against a real database file in a
 * scratch home folder. The fixture opens layer.db and creates three tables: t with three rows (row
 * 2 has a null b), an empty table, and u whose unique column already holds 'taken'. Each failure
 * case runs on a fresh connection and must throw CppSQLite3Exception with the exact code and
 * message. Wrapper-side errors use 1000, while SQLite errors carry SQLite's own code. The
 * remaining tests cover row order, end-of-rows behaviour, finalize and close order, moves,
 * reopening and waiting on a lock.
 */
#include "library/cpp_sqlite3_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/cpp_sqlite3_exception.h"
#include "library/cpp_sqlite3_query.h"
#include "support/test_env.h"

namespace zunvo {
namespace {
namespace fs = std::filesystem;

// Maps a null column text to "<null>" so that a SQL null reads differently from an empty string in
// the joined rows.
std::string Text(const char* value) {
    return value ? value : "<null>";
}

class CppSQLite3DBTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (home_.root() / "layer.db").string();
        db_.OpenDatabase(path_.c_str());
        // The whole setup script runs as one ExecuteUpdate call that holds several statements.
        db_.ExecuteUpdate(
            "create table t(a integer, b text);"
            "insert into t values(1,'one');"
            "insert into t values(2,null);"
            "insert into t values(3,'三');"
            "create table empty_t(a, b, c);"
            "create table u(k text unique);"
            "insert into u values('taken');");
    }

    // Reads from the current row to the end, joining the first two columns as "a|b". The query is
    // left at its end but not finalized.
    std::vector<std::string> ReadAll(CppSQLite3Query& query) {
        std::vector<std::string> rows;
        while (!query.IsEnd()) {
            rows.push_back(Text(query.ColumnText(0)) + "|" + Text(query.ColumnText(1)));
            query.NextRow();
        }
        return rows;
    }

    // Members are destroyed in reverse order, so db_ closes its connection before home_ goes away.
    test::ScopedTestHome home_;
    std::string path_;
    CppSQLite3DB db_;
};

// `action` receives the loop's fresh connection plus the home folder, which cases that create
// their own files need.
struct FailureCase {
    const char* name;
    std::function<void(CppSQLite3DB& db, const std::string& folder)> action;
    int code;
    const char* message;
};

TEST_F(CppSQLite3DBTest, FailuresThrowTheirCodeAndMessage) {
    const FailureCase cases[] = {
        {"update on a closed database",
         [](CppSQLite3DB&, const std::string&) {
             // A default-constructed connection was never opened, so any statement fails with the
             // wrapper's own code.
             CppSQLite3DB closed;
             closed.ExecuteUpdate("create table x(a)");
         },
         1000, "CPPSQLITE_ERROR[1000]: Database not open"},
        {"query on a closed database",
         [](CppSQLite3DB&, const std::string&) {
             CppSQLite3DB closed;
             closed.ExecuteQuery("select 1");
         },
         1000, "CPPSQLITE_ERROR[1000]: Database not open"},
        {"update after closing",
         [](CppSQLite3DB& db, const std::string&) {
             db.CloseDatabase();
             db.ExecuteUpdate("delete from t");
         },
         1000, "CPPSQLITE_ERROR[1000]: Database not open"},
        {"query on a missing table",
         [](CppSQLite3DB& db, const std::string&) { db.ExecuteQuery("select a from missing"); }, 1,
         "SQLITE_ERROR[1]: no such table: missing"},
        {"update on a missing table",
         [](CppSQLite3DB& db, const std::string&) { db.ExecuteUpdate("delete from missing"); }, 1,
         "SQLITE_ERROR[1]: no such table: missing"},
        {"syntax error", [](CppSQLite3DB& db, const std::string&) { db.ExecuteUpdate("selec 1"); },
         1, "SQLITE_ERROR[1]: near \"selec\": syntax error"},
        {"constraint",
         [](CppSQLite3DB& db, const std::string&) {
             db.ExecuteUpdate("insert into u values('taken')");
         },
         19, "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: u.k"},
        {"column index equal to the column count",
         [](CppSQLite3DB& db, const std::string&) {
             // With two columns the valid indexes are 0 and 1, so 2 is the first one out of range.
             CppSQLite3Query query = db.ExecuteQuery("select a,b from t");
             query.ColumnText(2);
         },
         1000, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
        {"negative column index",
         [](CppSQLite3DB& db, const std::string&) {
             CppSQLite3Query query = db.ExecuteQuery("select a,b from t");
             query.ColumnText(-1);
         },
         1000, "CPPSQLITE_ERROR[1000]: Invalid field index requested"},
        {"column of a finalized query",
         [](CppSQLite3DB& db, const std::string&) {
             // After Finalize the query holds no statement, so column access, IsEnd and NextRow
             // all report a null virtual machine pointer.
             CppSQLite3Query query = db.ExecuteQuery("select a,b from t");
             query.Finalize();
             query.ColumnText(0);
         },
         1000, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
        {"IsEnd of a finalized query",
         [](CppSQLite3DB& db, const std::string&) {
             CppSQLite3Query query = db.ExecuteQuery("select a from t");
             query.Finalize();
             query.IsEnd();
         },
         1000, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
        {"NextRow of a finalized query",
         [](CppSQLite3DB& db, const std::string&) {
             CppSQLite3Query query = db.ExecuteQuery("select a from t");
             query.Finalize();
             query.NextRow();
         },
         1000, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
        {"query without a statement",
         [](CppSQLite3DB&, const std::string&) { CppSQLite3Query().IsEnd(); }, 1000,
         "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
        {"query of text without a statement",
         [](CppSQLite3DB& db, const std::string&) { db.ExecuteQuery("  -- nothing"); }, 1000,
         "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
        {"step that fails on the first row",
         [](CppSQLite3DB& db, const std::string&) {
             // The smallest int64 has no positive counterpart, so abs fails on the very first step
             // inside ExecuteQuery.
             db.ExecuteQuery("select abs(-9223372036854775808)");
         },
         1, "SQLITE_ERROR[1]: integer overflow"},
        {"file that is not a database",
         [](CppSQLite3DB&, const std::string& folder) {
             const std::string path = folder + "/noise.db";
             // 4096 copies of a single byte give a file without a SQLite header, and reading its
             // schema fails with code 26.
             test::WriteFileBytes(path, std::string(4096, '\x5a'));
             CppSQLite3DB db;
             db.OpenDatabase(path.c_str());
             db.ExecuteQuery("select name from sqlite_master");
         },
         26, "UNKNOWN_ERROR[26]: file is not a database"},
        {"folder that does not exist",
         [](CppSQLite3DB&, const std::string& folder) {
             CppSQLite3DB db;
             // The missing parent folders make the open itself fail, with code 14.
             db.OpenDatabase((folder + "/no/such/folder/x.db").c_str());
         },
         14, "SQLITE_CANTOPEN[14]: unable to open database file"},
        {"close with a statement still held",
         [](CppSQLite3DB& db, const std::string&) {
             CppSQLite3Query query = db.ExecuteQuery("select a from t");
             // The query still holds a statement on db, so the close is refused.
             db.CloseDatabase();
         },
         1000, "CPPSQLITE_ERROR[1000]: Unable to close database"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate connection per case keeps a closed or broken connection from carrying over
        // into the next case.
        CppSQLite3DB db;
        db.OpenDatabase(path_.c_str());
        try {
            c.action(db, home_.root().string());
            // Reached only when the action returns without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const CppSQLite3Exception& error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
            EXPECT_STREQ(error.ErrorMessage(), c.message);
        }
    }
}

TEST_F(CppSQLite3DBTest, ReadsRowsInOrderWithNullAsNull) {
    CppSQLite3Query query = db_.ExecuteQuery("select a,b from t order by a");
    EXPECT_EQ(query.ColumnCount(), 2);
    // Row 2 checks that a null reads as null, and row 3 that non-ASCII text comes back unchanged.
    EXPECT_EQ(ReadAll(query), (std::vector<std::string>{"1|one", "2|<null>", "3|三"}));
    query.Finalize();
}

TEST_F(CppSQLite3DBTest, EmptyTableIsAtItsEndAtOnce) {
    CppSQLite3Query query = db_.ExecuteQuery("select a,b,c from empty_t");
    // The first row is fetched as soon as the query is created, so an empty table is at its end
    // before any NextRow. The column count still comes from the statement, and the text reads as
    // null.
    EXPECT_TRUE(query.IsEnd());
    EXPECT_EQ(query.ColumnCount(), 3);
    EXPECT_EQ(query.ColumnText(0), nullptr);
}

TEST_F(CppSQLite3DBTest, EndStaysTheEnd) {
    CppSQLite3Query query = db_.ExecuteQuery("select a from t order by a");
    // Row 1 is already current, so three calls step past rows 1, 2 and 3.
    for (int i = 0; i < 3; ++i) {
        query.NextRow();
    }
    ASSERT_TRUE(query.IsEnd());
    // Stepping a finished statement again would run it over from its first row.
    query.NextRow();
    EXPECT_TRUE(query.IsEnd());
    EXPECT_EQ(query.ColumnText(0), nullptr);
}

TEST_F(CppSQLite3DBTest, FailedStepLeavesTheQueryWithoutStatement) {
    CppSQLite3Query query = db_.ExecuteQuery(
        "select case when a=2 then abs(a - 9223372036854775807 - 3) else a end from t");
    EXPECT_STREQ(query.ColumnText(0), "1");
    try {
        query.NextRow();
        ADD_FAILURE() << "no exception";
    } catch (const CppSQLite3Exception& error) {
        EXPECT_EQ(error.ErrorCode(), 1);
        EXPECT_STREQ(error.ErrorMessage(), "SQLITE_ERROR[1]: integer overflow");
    }
    // The failed step left the query without a statement, so IsEnd throws while Finalize stays
    // harmless.
    EXPECT_THROW(query.IsEnd(), CppSQLite3Exception);
    EXPECT_NO_THROW(query.Finalize());
    // Nothing holds the connection any more.
    EXPECT_NO_THROW(db_.CloseDatabase());
}

TEST_F(CppSQLite3DBTest, UpdateCountsChangedRows) {
    // Only rows 2 and 3 match a>=2, giving 2.
    EXPECT_EQ(db_.ExecuteUpdate("update t set b='x' where a>=2"), 2);
    // A filter matching no row returns 0 rather than failing.
    EXPECT_EQ(db_.ExecuteUpdate("delete from t where a=99"), 0);
    EXPECT_EQ(db_.ExecuteUpdate("delete from t"), 3);
}

TEST_F(CppSQLite3DBTest, FinalizeTwiceAndDestroyAfterwardsDoNothing) {
    CppSQLite3Query query = db_.ExecuteQuery("select a from t");
    query.Finalize();
    // A second Finalize and a second close find nothing to release and do not throw.
    EXPECT_NO_THROW(query.Finalize());
    EXPECT_NO_THROW(db_.CloseDatabase());
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_NO_THROW(db_.CloseDatabase());
}

TEST_F(CppSQLite3DBTest, FailedCloseKeepsTheConnection) {
    CppSQLite3Query query = db_.ExecuteQuery("select a from t order by a");
    // The open statement makes the close fail, yet the connection stays open.
    EXPECT_THROW(db_.CloseDatabase(), CppSQLite3Exception);
    EXPECT_TRUE(db_.IsOpen());
    // The connection still works for the query and for new statements.
    query.NextRow();
    // Row 1 was current, so one step reaches a=2.
    EXPECT_STREQ(query.ColumnText(0), "2");
    EXPECT_EQ(db_.ExecuteUpdate("delete from t where a=1"), 1);
    query.Finalize();
    EXPECT_NO_THROW(db_.CloseDatabase());
}

TEST_F(CppSQLite3DBTest, DestroyingDatabaseWhoseCloseFailsDoesNotThrow) {
    CppSQLite3Query query;
    {
        // `other` is destroyed while the query still holds a statement on it. Its close fails
        // inside the destructor, which must not throw.
        CppSQLite3DB other;
        other.OpenDatabase(path_.c_str());
        query = other.ExecuteQuery("select b from t order by a");
    }
    // The query keeps working on the connection it still holds, which goes
    // with its statement (a leak shows up under the sanitizers).
    EXPECT_STREQ(query.ColumnText(0), "one");
    query.NextRow();
    // Row 2's b is null, so its text comes back as nullptr.
    EXPECT_EQ(query.ColumnText(0), nullptr);
    query.NextRow();
    EXPECT_STREQ(query.ColumnText(0), "三");
    query.NextRow();
    EXPECT_TRUE(query.IsEnd());
    EXPECT_NO_THROW(query.Finalize());
}

TEST_F(CppSQLite3DBTest, MovedQueryHandsOverItsStatement) {
    CppSQLite3Query first = db_.ExecuteQuery("select a from t order by a");
    CppSQLite3Query second(std::move(first));
    // The moved-from query holds no statement, so access throws.
    EXPECT_THROW(first.IsEnd(), CppSQLite3Exception);
    EXPECT_STREQ(second.ColumnText(0), "1");
    CppSQLite3Query third = db_.ExecuteQuery("select b from t order by a");
    third = std::move(second);  // the statement held by `third` is finalized
    // `third` now has second's statement, still on row 1 of column a.
    EXPECT_STREQ(third.ColumnText(0), "1");
    third.Finalize();
    // Both statements are finalized, so the close succeeds.
    EXPECT_NO_THROW(db_.CloseDatabase());
}

TEST_F(CppSQLite3DBTest, OpeningAgainClosesTheFirstConnection) {
    const std::string otherPath = (home_.root() / "other.db").string();
    // Opening a new file replaces the connection, and the new empty database has no table t.
    db_.OpenDatabase(otherPath.c_str());
    EXPECT_THROW(db_.ExecuteQuery("select a from t"), CppSQLite3Exception);
    db_.OpenDatabase(path_.c_str());
    // A count of 3 shows the first file kept its rows after being closed and reopened.
    CppSQLite3Query query = db_.ExecuteQuery("select count(*) from t");
    EXPECT_STREQ(query.ColumnText(0), "3");
}

TEST_F(CppSQLite3DBTest, WaitsForALockHeldByAnotherConnection) {
    // The default busy time-out is 60000 ms, one minute.
    EXPECT_EQ(db_.BusyTimeoutMs(), 60000);
    CppSQLite3DB holder;
    holder.OpenDatabase(path_.c_str());
    // An exclusive transaction locks every other connection out of the file until its commit.
    holder.ExecuteUpdate("begin exclusive");
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // After 400 ms the holder inserts row 4 and commits, which releases the lock.
        holder.ExecuteUpdate("insert into t values(4,'four'); commit");
    });
    // Without the busy time-out this fails at once with SQLITE_BUSY.
    int changed = -1;
    // The update waits for the commit and only then sees row 4, so exactly one row changes.
    EXPECT_NO_THROW(changed = db_.ExecuteUpdate("update t set b='late' where a=4"));
    release.join();
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace zunvo

#pragma once

#include "library/cpp_sqlite3_query.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zunvo {

// One connection to an SQLite database file. Every failure throws
// CppSQLite3Exception. Callers pass complete SQL text; the connection holds
// no lock and is used by one thread at a time.
class CppSQLite3DB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    // Closes without throwing. A connection that queries still use is freed
    // by SQLite together with the last of their statements.
    virtual ~CppSQLite3DB();

    // Opens or creates the file (UTF-8 path) and applies the busy time-out. A
    // connection already open is closed first.
    void OpenDatabase(const char* path);
    // Does nothing when closed. When SQLite refuses (statements still open)
    // it throws and the connection stays open.
    void CloseDatabase();
    bool IsOpen() const { return db_ != nullptr; }

    // Runs the text without a row callback; the rows changed by the last
    // INSERT, UPDATE or DELETE.
    int ExecuteUpdate(const char* sql);
    // Runs a SELECT and returns its cursor on the first row (or at its end).
    CppSQLite3Query ExecuteQuery(const char* sql);

    int BusyTimeoutMs() const { return busyTimeoutMs_; }

private:
    void CheckOpen() const;
    sqlite3_stmt* Prepare(const char* sql);

    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
};

}  // namespace zunvo

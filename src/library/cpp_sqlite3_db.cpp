#include "library/cpp_sqlite3_db.h"

#include <sqlite3.h>

#include <string>

#include "library/cpp_sqlite3_exception.h"

namespace zunvo {

CppSQLite3DB::~CppSQLite3DB() {
    try {
        CloseDatabase();
    } catch (const CppSQLite3Exception&) {
        // Queries still hold statements on the connection: SQLite keeps it for
        // them and frees it with the last one instead of leaking it.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void CppSQLite3DB::OpenDatabase(const char* path) {
    CloseDatabase();
    sqlite3* opened = nullptr;
    const int code = sqlite3_open(path ? path : "", &opened);
    if (code != SQLITE_OK) {
        // SQLite hands out a connection even when opening failed; it carries
        // the reason and must still be closed.
        const std::string reason = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(code);
        sqlite3_close(opened);
        throw CppSQLite3Exception(code, reason.c_str(), false);
    }
    db_ = opened;
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

void CppSQLite3DB::CloseDatabase() {
    if (!db_) {
        return;
    }
    if (sqlite3_close(db_) != SQLITE_OK) {
        throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Unable to close database",
                                  false);
    }
    db_ = nullptr;
}

void CppSQLite3DB::CheckOpen() const {
    if (!db_) {
        throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Database not open", false);
    }
}

int CppSQLite3DB::ExecuteUpdate(const char* sql) {
    CheckOpen();
    char* error = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        throw CppSQLite3Exception(code, error, true);
    }
    sqlite3_free(error);
    return sqlite3_changes(db_);
}

sqlite3_stmt* CppSQLite3DB::Prepare(const char* sql) {
    CheckOpen();
    sqlite3_stmt* stmt = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql ? sql : "", -1, &stmt, nullptr);
    if (code != SQLITE_OK) {
        throw CppSQLite3Exception(code, sqlite3_errmsg(db_), false);
    }
    return stmt;
}

CppSQLite3Query CppSQLite3DB::ExecuteQuery(const char* sql) {
    sqlite3_stmt* stmt = Prepare(sql);
    if (!stmt) {
        // Text without a statement (empty, blanks or a comment): nothing to run.
        throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Null Virtual Machine pointer",
                                  false);
    }
    const int result = sqlite3_step(stmt);
    if (result == SQLITE_DONE) {
        return CppSQLite3Query(db_, stmt, true);
    }
    if (result == SQLITE_ROW) {
        return CppSQLite3Query(db_, stmt, false);
    }
    const std::string detail = sqlite3_errmsg(db_);
    int code = sqlite3_finalize(stmt);
    if (code == SQLITE_OK) {
        code = result;  // never report a failed step as success
    }
    throw CppSQLite3Exception(code, detail.c_str(), false);
}

}  // namespace zunvo

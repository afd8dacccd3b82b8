#include "library/cpp_sqlite3_query.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "library/cpp_sqlite3_exception.h"

namespace zunvo {

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement)
    : db_(db),
      stmt_(stmt),
      atEnd_(atEnd),
      columnCount_(stmt ? sqlite3_column_count(stmt) : 0),
      ownsStatement_(ownsStatement) {}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      atEnd_(std::exchange(other.atEnd_, true)),
      columnCount_(std::exchange(other.columnCount_, 0)),
      ownsStatement_(std::exchange(other.ownsStatement_, false)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) {
    if (this != &other) {
        // The statement held so far goes first; a failure of its finalization
        // is reported before anything is taken over.
        Finalize();
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        atEnd_ = std::exchange(other.atEnd_, true);
        columnCount_ = std::exchange(other.columnCount_, 0);
        ownsStatement_ = std::exchange(other.ownsStatement_, false);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    Release();
}

void CppSQLite3Query::Release() noexcept {
    try {
        Finalize();
    } catch (const CppSQLite3Exception&) {
        // A destructor never lets an error out; the statement is gone anyway.
    }
}

void CppSQLite3Query::CheckStatement() const {
    if (!stmt_) {
        throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Null Virtual Machine pointer",
                                  false);
    }
}

bool CppSQLite3Query::IsEnd() const {
    CheckStatement();
    return atEnd_;
}

void CppSQLite3Query::NextRow() {
    CheckStatement();
    if (atEnd_) {
        return;
    }
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_DONE) {
        atEnd_ = true;
        return;
    }
    if (result == SQLITE_ROW) {
        return;
    }
    sqlite3_stmt* failed = std::exchange(stmt_, nullptr);
    atEnd_ = true;
    const std::string detail = sqlite3_errmsg(db_);
    int code = sqlite3_finalize(failed);
    if (code == SQLITE_OK) {
        code = result;  // never report a failed step as success
    }
    throw CppSQLite3Exception(code, detail.c_str(), false);
}

const char* CppSQLite3Query::ColumnText(int column) const {
    CheckStatement();
    if (column < 0 || column >= columnCount_) {
        throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Invalid field index requested",
                                  false);
    }
    if (atEnd_) {
        return nullptr;
    }
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
}

void CppSQLite3Query::Finalize() {
    if (!stmt_ || !ownsStatement_) {
        return;
    }
    sqlite3_stmt* held = std::exchange(stmt_, nullptr);
    atEnd_ = true;
    // The message is taken first: finalizing the last statement of a
    // connection whose owner is gone frees the connection with it.
    const std::string detail = sqlite3_errmsg(db_);
    const int code = sqlite3_finalize(held);
    if (code != SQLITE_OK) {
        throw CppSQLite3Exception(code, detail.c_str(), false);
    }
}

}  // namespace zunvo

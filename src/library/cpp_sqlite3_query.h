#pragma once

struct sqlite3;
struct sqlite3_stmt;

namespace zunvo {

// A forward-only cursor over the rows of one SELECT. It owns its statement
// until Finalize or destruction; moving a query hands the statement over.
class CppSQLite3Query {
public:
    // A query without a statement: every operation but Finalize throws.
    CppSQLite3Query() = default;
    // Takes the statement `stmt` prepared on `db`, already stepped once:
    // `atEnd` tells whether that step found no row.
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement = true);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other);
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    // Finalizes; an error from it is dropped.
    virtual ~CppSQLite3Query();

    bool IsEnd() const;
    // Makes the next row current, or sets the end. At the end it stays there:
    // stepping a finished statement again would start it over.
    void NextRow();
    // The current row's value of `column` (0-based) as UTF-8 text, null for
    // SQL NULL and at the end; valid until the next step or finalization.
    const char* ColumnText(int column) const;
    int ColumnCount() const { return columnCount_; }
    void Finalize();

private:
    void CheckStatement() const;
    void Release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool atEnd_ = true;
    int columnCount_ = 0;
    bool ownsStatement_ = false;
};

}  // namespace zunvo

#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zunvo::service {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// One prepared statement; binds by position (1-based) and steps row by row.
// Throws std::runtime_error with SQLite's message on failure.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    // True while a row is available.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    std::string Text(int column) const;
    std::int64_t Int(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL without results (schema, pragmas, transactions).
void Exec(sqlite3* db, const char* sql);

// A small pool of connections to one database file, so request threads read
// in parallel (WAL mode) without sharing a connection.
class ConnectionPool {
public:
    explicit ConnectionPool(std::string path);

    class Lease {
    public:
        Lease(ConnectionPool& pool, SqliteDb db) : pool_(pool), db_(std::move(db)) {}
        ~Lease() { pool_.Return(std::move(db_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        sqlite3* get() const { return db_.get(); }

    private:
        ConnectionPool& pool_;
        SqliteDb db_;
    };

    Lease Acquire();

private:
    SqliteDb Open() const;
    void Return(SqliteDb db);

    std::string path_;
    std::mutex mutex_;
    std::vector<SqliteDb> idle_;
};

}  // namespace zunvo::service

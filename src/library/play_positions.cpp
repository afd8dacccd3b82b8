/*
 * Stores and reads resume positions in tb_position through the shared HistoryStore, building each
 * statement as text with the key quoted by QuoteSqlText. Every statement is preceded by
 * EnsureTable, which opens the store and creates the table when it is missing.
 */
#include "library/play_positions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "library/cpp_sqlite3_query.h"
#include "library/sql_text.h"

namespace zunvo::library {

namespace {
constexpr char kCreatePositionTable[] =
    "create table if not exists tb_position (key text primary key not null, "
    "position integer not null, duration integer not null)";

std::string Quoted(const std::string& text) {
    return "'" + QuoteSqlText(text) + "'";
}
}  // namespace

std::string PlayPositionTable::StreamKey(const std::string& infoHash, std::int32_t fileIndex) {
    std::string hash = infoHash;
    // Lowercasing makes "ABC" and "abc" the same key: StreamKey("ABC", 3) gives "bt:abc:3".
    std::transform(hash.begin(), hash.end(), hash.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "bt:" + hash + ":" + std::to_string(fileIndex);
}

std::string PlayPositionTable::PathKey(const std::string& path) {
    return "file:" + path;
}

void PlayPositionTable::EnsureTable() {
    store_.Open();
    store_.Database().ExecuteUpdate(kCreatePositionTable);
}

void PlayPositionTable::Save(const std::string& key, std::int32_t positionMs,
                             std::int32_t durationMs) {
    if (key.empty() || !store_.KeepsHistory()) {
        return;
    }
    // Both sides are widened to 64 bits so the products cannot overflow. For example, position
    // 5,700,000 of 6,000,000 ms gives 570,000,000 >= 570,000,000, so the item counts as watched.
    const bool watched =
        durationMs > 0 && static_cast<std::int64_t>(positionMs) * 100 >=
                              static_cast<std::int64_t>(durationMs) * kWatchedPercent;
    // A zero or negative position, or a watched item, drops the row, so the next play starts at 0.
    if (positionMs <= 0 || watched) {
        Remove(key);
        return;
    }
    EnsureTable();
    // insert or replace keeps one row per key, the primary key. A negative duration is stored as
    // 0.
    store_.Database().ExecuteUpdate(
        ("insert or replace into tb_position (key, position, duration) values (" + Quoted(key) +
         ", " + std::to_string(positionMs) + ", " + std::to_string(std::max(0, durationMs)) + ")")
            .c_str());
}

std::optional<std::int32_t> PlayPositionTable::Stored(const std::string& key) {
    if (key.empty() || !store_.KeepsHistory()) {
        return std::nullopt;
    }
    EnsureTable();
    CppSQLite3Query query = store_.Database().ExecuteQuery(
        ("select position from tb_position where key = " + Quoted(key)).c_str());
    std::optional<std::int32_t> position;
    if (!query.IsEnd()) {
        const char* text = query.ColumnText(0);
        // A null column reads as position 0, which ResumeFrom also returns as 0.
        position = text ? std::atoi(text) : 0;
    }
    query.Finalize();
    return position;
}

std::int32_t PlayPositionTable::ResumeFrom(const std::string& key) {
    const auto stored = Stored(key);
    // Stored 60,000 resumes at 55,000; stored 3,000 clamps to 0.
    return stored ? std::max(0, *stored - kRewindMs) : 0;
}

void PlayPositionTable::Remove(const std::string& key) {
    EnsureTable();
    store_.Database().ExecuteUpdate(("delete from tb_position where key = " + Quoted(key)).c_str());
}

void PlayPositionTable::Clear() {
    EnsureTable();
    store_.Database().ExecuteUpdate("delete from tb_position");
}

}  // namespace zunvo::library

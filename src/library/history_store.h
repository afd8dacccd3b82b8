#pragma once

#include <string>
#include <vector>

#include "library/cpp_sqlite3_db.h"
#include "library/play_item.h"

namespace zunvo::library {

// One bookmark of the bookmark bar: its display name and the address as typed.
struct Bookmark {
    std::string name;
    std::string url;

    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// What a reload of the local lists gives: the bookmarks, and the history when
// history keeping (bBaoliu) is on.
struct LocalLists {
    std::vector<Bookmark> bookmarks;
    std::vector<PlayItem> records;
    bool historyLoaded = false;
};

// The history database: the play history (tb_record) and the bookmarks (url)
// in one SQLite file in the data folder. Every failed statement throws
// CppSQLite3Exception and leaves both tables as they were. Text is stored as
// UTF-8. Not thread-safe: one thread at a time, like the connection.
class HistoryStore {
public:
    // The database in the data folder, the template beside the program and
    // config.ini for bBaoliu.
    HistoryStore();
    HistoryStore(std::string databasePath, std::string templatePath, std::string settingsPath);

    // Opens the database once: creates its folder, copies the template when
    // no database file exists yet, then makes sure both tables exist.
    void Open();
    bool IsOpen() const { return db_.IsOpen(); }
    void Close() { db_.CloseDatabase(); }

    // bBaoliu of config.ini, read at each call (default on).
    bool KeepsHistory() const;

    // Opens when needed, then reads the bookmarks and, with history keeping
    // on, the history in stored order.
    LocalLists Reload();
    std::vector<Bookmark> ReadBookmarks();
    std::vector<PlayItem> ReadRecords();

    // Stores one history row; nothing when history keeping is off.
    void AddPlayRecord(const PlayItem& item);
    // Stores many rows in one transaction: all of them or, on failure, none.
    void AddPlayRecords(const std::vector<PlayItem>& items);
    // Removes every history row with this name; the rows removed.
    int DeletePlayRecords(const std::string& name);
    void ClearPlayHistory();

    void AddBookmark(const std::string& name, const std::string& address);
    // Removes the newest bookmark; nothing when there is none.
    void DeleteLastBookmark();

    const std::string& DatabasePath() const { return databasePath_; }
    CppSQLite3DB& Database() { return db_; }

private:
    void CopyTemplateIfMissing();

    std::string databasePath_;
    std::string templatePath_;
    std::string settingsPath_;
    CppSQLite3DB db_;
};

}  // namespace zunvo::library

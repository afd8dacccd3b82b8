/*
 * Owns one SQLite connection to the history file, which holds play records and bookmarks. Open
 * creates the folder, puts a template database in place when no file exists yet, opens the file
 * and creates both tables. It does this once while the connection stays open. Reload calls Open
 * before reading. The other read and write methods use db_ directly, so they need an earlier Open
 * or Reload, or the connection's open check throws. Adding play records and reading them in Reload
 * consult KeepsHistory on every call; bookmark operations, deletes and clearing never do.
 */
#include "library/history_store.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "library/cpp_sqlite3_exception.h"
#include "library/sql_text.h"
#include "platform/paths.h"
#include "platform/settings.h"

Q_LOGGING_CATEGORY(lcLibrary, "zunvo.library")

namespace zunvo::library {
namespace fs = std::filesystem;

namespace {
constexpr char kTemplateName[] = "zazaderazud.db";

std::string Text(const char* value) {
    return value ? std::string(value) : std::string();
}
}  // namespace

HistoryStore::HistoryStore()
    : HistoryStore(platform::DatabasePath(), platform::ProgramFile(kTemplateName),
                   platform::SettingsPath()) {}

HistoryStore::HistoryStore(std::string databasePath, std::string templatePath,
                           std::string settingsPath)
    : databasePath_(std::move(databasePath)),
      templatePath_(std::move(templatePath)),
      settingsPath_(std::move(settingsPath)) {}

void HistoryStore::CopyTemplateIfMissing() {
    std::error_code error;
    // A failed check leaves error set and returns false, so an unreadable target path or a missing
    // template skips the copy.
    if (fs::exists(databasePath_, error) || !fs::is_regular_file(templatePath_, error)) {
        return;
    }
    // Copy beside the target and rename, so an interrupted copy never leaves
    // a half database that would be taken for the real one next time.
    const std::string partial = databasePath_ + ".part-" + std::to_string(getpid());
    if (!fs::copy_file(templatePath_, partial, fs::copy_options::overwrite_existing, error)) {
        qCWarning(lcLibrary) << "cannot copy the template database:" << error.message().c_str();
        fs::remove(partial, error);
        return;
    }
    // An installed template is often read-only; the copy must take writes.
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    error);
    // A successful filesystem call clears error, so error here reflects the rename alone, not the
    // permissions call before it.
    fs::rename(partial, databasePath_, error);
    if (error) {
        qCWarning(lcLibrary) << "cannot put the template database in place:"
                             << error.message().c_str();
        fs::remove(partial, error);
    }
}

void HistoryStore::Open() {
    // Once open, Open returns at once; Reload calls it on every reload.
    if (db_.IsOpen()) {
        return;
    }
    const fs::path folder = fs::path(databasePath_).parent_path();
    if (!folder.empty()) {
        platform::EnsureFolder(folder.string());
    }
    // The copy must come before OpenDatabase, because sqlite3_open creates an empty file and the
    // existence check would then skip the template for good.
    CopyTemplateIfMissing();
    db_.OpenDatabase(databasePath_.c_str());
    try {
        db_.ExecuteUpdate(kCreateRecordTable);
        // Without the template (missing or not copied) the database starts
        // empty; the bookmark table is made here so reading it never fails.
        db_.ExecuteUpdate(kCreateBookmarkTable);
    } catch (const CppSQLite3Exception& error) {
        // The connection is closed so the next Open starts over, instead of returning early on
        // IsOpen with tables missing; a close error is swallowed so the original error is the one
        // rethrown.
        qCWarning(lcLibrary) << "the history database cannot be used:" << error.ErrorMessage();
        try {
            db_.CloseDatabase();
        } catch (const CppSQLite3Exception&) {
        }
        throw;
    }
}

bool HistoryStore::KeepsHistory() const {
    // Any nonzero value of the setting counts as on.
    return platform::ReadSetting(platform::settings::bBaoliu, settingsPath_) != 0;
}

LocalLists HistoryStore::Reload() {
    Open();
    LocalLists lists;
    lists.bookmarks = ReadBookmarks();
    // Bookmarks are read in every case; historyLoaded tells the caller whether records is empty
    // because history keeping is off.
    if (KeepsHistory()) {
        lists.records = ReadRecords();
        lists.historyLoaded = true;
    }
    return lists;
}

std::vector<Bookmark> HistoryStore::ReadBookmarks() {
    std::vector<Bookmark> bookmarks;
    CppSQLite3Query query = db_.ExecuteQuery(kSelectBookmarks);
    while (!query.IsEnd()) {
        bookmarks.push_back({Text(query.ColumnText(0)), Text(query.ColumnText(1))});
        query.NextRow();
    }
    query.Finalize();
    return bookmarks;
}

std::vector<PlayItem> HistoryStore::ReadRecords() {
    std::vector<PlayItem> records;
    CppSQLite3Query query = db_.ExecuteQuery(kSelectRecords);
    while (!query.IsEnd()) {
        // Columns 0, 3, 1 and 2 fill the item's fields in that order; a NULL numeric column
        // becomes 0.
        const char* playMode = query.ColumnText(0);
        const char* index = query.ColumnText(2);
        records.push_back({playMode ? std::atoi(playMode) : 0, Text(query.ColumnText(3)),
                           Text(query.ColumnText(1)), index ? std::atoi(index) : 0});
        query.NextRow();
    }
    query.Finalize();
    return records;
}

void HistoryStore::AddPlayRecord(const PlayItem& item) {
    if (!KeepsHistory()) {
        return;
    }
    db_.ExecuteUpdate(InsertRecordSql(item).c_str());
}

void HistoryStore::AddPlayRecords(const std::vector<PlayItem>& items) {
    if (items.empty() || !KeepsHistory()) {
        return;
    }
    // One transaction: one disk sync for the whole listing instead of one per
    // row, and a failure leaves none of it behind.
    db_.ExecuteUpdate("BEGIN");
    try {
        for (const PlayItem& item : items) {
            db_.ExecuteUpdate(InsertRecordSql(item).c_str());
        }
        db_.ExecuteUpdate("COMMIT");
    } catch (const CppSQLite3Exception&) {
        try {
            db_.ExecuteUpdate("ROLLBACK");
        } catch (const CppSQLite3Exception&) {
            // SQLite already rolled back on its own (no transaction is active).
        }
        // The insert or COMMIT error is rethrown, not the one from ROLLBACK.
        throw;
    }
}

int HistoryStore::DeletePlayRecords(const std::string& name) {
    // The count comes from sqlite3_changes; these deletes run whether or not history keeping is
    // on.
    return db_.ExecuteUpdate(DeleteRecordsByNameSql(name).c_str());
}

void HistoryStore::ClearPlayHistory() {
    db_.ExecuteUpdate(kClearRecords);
}

void HistoryStore::AddBookmark(const std::string& name, const std::string& address) {
    db_.ExecuteUpdate(InsertBookmarkSql(name, address).c_str());
}

void HistoryStore::DeleteLastBookmark() {
    db_.ExecuteUpdate(kDeleteLastBookmark);
}

}  // namespace zunvo::library

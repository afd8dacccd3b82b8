/*
 * Keeps the download list in the tb_download table of the history database, using complete SQL
 * text because the connection offers no bound parameters. Each public method first checks
 * KeepsHistory and then calls EnsureTable, which opens the store and creates the table when it is
 * absent, so the methods need no calling order. ReadAll walks a cursor in rowid order. Save tries
 * an update and inserts only when no row changed. Remove deletes by key and index.
 */
#include "library/download_tasks.h"

#include <cstdlib>

#include "library/cpp_sqlite3_query.h"
#include "library/sql_text.h"

namespace zunvo::library {

namespace {
// The primary key (key, idx) would make a second insert of the same task fail, which Save avoids
// by updating first.
constexpr char kCreateDownloadTable[] =
    "create table if not exists tb_download (key text not null, idx integer not null, "
    "name text, file text, size text, sha1 text, url text, folder text, finished integer, "
    "paused integer, primary key (key, idx))";

// Turns SQL NULL, which ColumnText returns as null, into an empty string.
std::string Text(const char* value) {
    return value ? std::string(value) : std::string();
}

std::string Quoted(const std::string& text) {
    return "'" + QuoteSqlText(text) + "'";
}
}  // namespace

void DownloadTaskTable::EnsureTable() {
    store_.Open();
    store_.Database().ExecuteUpdate(kCreateDownloadTable);
}

std::vector<StoredDownload> DownloadTaskTable::ReadAll() {
    std::vector<StoredDownload> rows;
    // With history keeping off, an empty list comes back and the database is never opened.
    if (!store_.KeepsHistory()) {
        return rows;
    }
    EnsureTable();
    // Rowid order is the first-save order, because Save's update keeps a row's rowid.
    CppSQLite3Query query = store_.Database().ExecuteQuery(
        "select key, idx, name, file, size, sha1, url, folder, finished, paused from tb_download "
        "order by rowid");
    while (!query.IsEnd()) {
        StoredDownload row;
        row.key = Text(query.ColumnText(0));
        // atoi on empty text gives 0, so a NULL reads as index 0; finished and paused follow the
        // same rule ("1" is true, NULL or "0" is false).
        row.index = std::atoi(Text(query.ColumnText(1)).c_str());
        row.name = Text(query.ColumnText(2));
        row.fileName = Text(query.ColumnText(3));
        row.sizeText = Text(query.ColumnText(4));
        row.sha1 = Text(query.ColumnText(5));
        row.url = Text(query.ColumnText(6));
        row.folder = Text(query.ColumnText(7));
        row.finished = std::atoi(Text(query.ColumnText(8)).c_str()) != 0;
        row.paused = std::atoi(Text(query.ColumnText(9)).c_str()) != 0;
        rows.push_back(std::move(row));
        query.NextRow();
    }
    // Finalizing here lets a finalize error throw, instead of being dropped by the destructor.
    query.Finalize();
    return rows;
}

void DownloadTaskTable::Save(const StoredDownload& row) {
    if (!store_.KeepsHistory()) {
        return;
    }
    EnsureTable();
    // An update keeps the row's place (its rowid); an insert only for a new task.
    const std::string where =
        " where key = " + Quoted(row.key) + " and idx = " + std::to_string(row.index);
    const std::string values = "name = " + Quoted(row.name) + ", file = " + Quoted(row.fileName) +
                               ", size = " + Quoted(row.sizeText) + ", sha1 = " + Quoted(row.sha1) +
                               ", url = " + Quoted(row.url) + ", folder = " + Quoted(row.folder) +
                               ", finished = " + (row.finished ? "1" : "0") +
                               ", paused = " + (row.paused ? "1" : "0");
    // ExecuteUpdate returns sqlite3_changes, so 0 means no row has this key and index: the first
    // Save of key "ab", index 2, updates 0 rows and falls through to the insert.
    if (store_.Database().ExecuteUpdate(("update tb_download set " + values + where).c_str()) > 0) {
        return;
    }
    const std::string insert =
        "insert into tb_download (key, idx, name, file, size, sha1, url, folder, finished, paused) "
        "values (" +
        Quoted(row.key) + ", " + std::to_string(row.index) + ", " + Quoted(row.name) + ", " +
        Quoted(row.fileName) + ", " + Quoted(row.sizeText) + ", " + Quoted(row.sha1) + ", " +
        Quoted(row.url) + ", " + Quoted(row.folder) + ", " + (row.finished ? "1" : "0") + ", " +
        (row.paused ? "1" : "0") + ")";
    store_.Database().ExecuteUpdate(insert.c_str());
}

void DownloadTaskTable::Remove(const std::string& key, std::int32_t index) {
    if (!store_.KeepsHistory()) {
        return;
    }
    EnsureTable();
    const std::string sql = "delete from tb_download where key = " + Quoted(key) +
                            " and idx = " + std::to_string(index);
    // Removing a task that was never saved changes no rows and is not an error.
    store_.Database().ExecuteUpdate(sql.c_str());
}

}  // namespace zunvo::library

/*
 * Holds the history database's SQL text and builds its statements by pasting values into string
 * literals, each value escaped by QuoteSqlText.
 */
#include "library/sql_text.h"

namespace zunvo::library {

const char kCreateRecordTable[] =
    "CREATE TABLE IF NOT EXISTS \"tb_record\" (\"id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT "
    "NULL,\"play_mode\"  INTEGER,\"hash\"  TEXT,\"torrent_index\"  TEXT,\"name\"  TEXT)";
// The bookmark table normally comes with the template database; this is the
// same definition, used when a database had to be created without it.
const char kCreateBookmarkTable[] =
    "CREATE TABLE IF NOT EXISTS \"url\" (\"id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT "
    "NULL,\"name\"  TEXT,\"url\"  TEXT)";
const char kSelectBookmarks[] = "select name,url from url";
const char kSelectRecords[] = "select play_mode,hash,torrent_index,name from tb_record";
// The subquery picks the highest id, which under AUTOINCREMENT is the row inserted last.
const char kDeleteLastBookmark[] =
    "delete from url where id in (select id from url order by id desc limit 1)";
const char kClearRecords[] = "delete from tb_record";

// Doubles each single quote and copies every other byte unchanged, so it's becomes it''s. No
// surrounding quotes are added.
std::string QuoteSqlText(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    for (const char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted;
}

std::string InsertRecordSql(const PlayItem& item) {
    // play_mode and torrent_index go in as unquoted numbers; hash and name go in as quoted text.
    return "insert into tb_record(play_mode,hash,torrent_index,name) values(" +
           std::to_string(item.play_mode) + ",'" + QuoteSqlText(item.hash) + "'," +
           std::to_string(item.torrent_index) + ",'" + QuoteSqlText(item.name) + "')";
}

std::string InsertBookmarkSql(std::string_view name, std::string_view address) {
    return "insert into url(name,url) values('" + QuoteSqlText(name) + "','" +
           QuoteSqlText(address) + "')";
}

std::string DeleteRecordsByNameSql(std::string_view name) {
    return "delete from tb_record where name='" + QuoteSqlText(name) + "'";
}

}  // namespace zunvo::library

/*
 * Checks the SQL text helpers by exact string comparison. QuoteSqlText must double each single
 * quote and leave every other character unchanged, including double quotes, backslashes, percent
 * signs and non-ASCII text. The statement builders must place the quoted values into fixed column
 * lists.
 */
#include "library/sql_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zunvo::library {
namespace {

TEST(SqlTextTest, QuoteDoublesEverySingleQuoteAndNothingElse) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"Schindler's List", "Schindler''s List"},
        {"'", "''"},
        {"''", "''''"},
        {"'start and end'", "''start and end''"},
        {"a\"b\\c%s%q", "a\"b\\c%s%q"},
        {"电影 '你好'", "电影 ''你好''"},
        {"x'); drop table url; --", "x''); drop table url; --"},
    };
    for (const auto& c : cases) {
        // Streaming the input names the failing case in the output.
        EXPECT_EQ(QuoteSqlText(c.text), c.quoted) << c.text;
    }
}

// Record fields go in as mode, name, hash, index but come out in column order play_mode, hash,
// torrent_index, name; the hash slot is quoted even when it holds a path.
TEST(SqlTextTest, StatementsHaveTheirExactText) {
    const struct {
        std::string built;
        std::string expected;
    } cases[] = {
        {InsertRecordSql({1, "Tom's 电影.mkv", "0123456789abcdef0123456789abcdef01234567", 3}),
         "insert into tb_record(play_mode,hash,torrent_index,name) "
         "values(1,'0123456789abcdef0123456789abcdef01234567',3,'Tom''s 电影.mkv')"},
        {InsertRecordSql({0, "a", "/home/o'neil/a.mp4", -1}),
         "insert into tb_record(play_mode,hash,torrent_index,name) "
         "values(0,'/home/o''neil/a.mp4',-1,'a')"},
        {InsertBookmarkSql("O'Brien 影院", "http://x/?q='1'"),
         "insert into url(name,url) values('O''Brien 影院','http://x/?q=''1''')"},
        {DeleteRecordsByNameSql("it's"), "delete from tb_record where name='it''s'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.expected);
    }
}

}  // namespace
}  // namespace zunvo::library

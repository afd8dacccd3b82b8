// Reading catalogue replies and what the list shows of an entry; the
// addresses and forms of the catalogue's requests.
#include "online/search_result.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "online/catalogue_requests.h"
#include "platform/text.h"

namespace zunvo::online {
namespace {

// Fields are copied as text, index is read from the string "3" as an integer, and row is the
// entry's position in the data array. A negative index such as -7 is kept as it is.
TEST(CatalogueReply, ReadsEveryMemberInOrderWithItsReplyPosition) {
    const auto entries = ParseCatalogueReply(
        R"({"status":1,"data":[)"
        R"({"name":"阿甘正传","size":"1073741824","add_time":"2020-01-02 03:04:05",)"
        R"("url":"http://s.example/","sha1":"aa11","index":"3","torrent_hash":"bb22"},)"
        R"({"name":"第二部","size":"5","add_time":"t","url":"u","sha1":"s","index":"-7",)"
        R"("torrent_hash":"h"}]})");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0], (SearchResult{"阿甘正传", "1073741824", "2020-01-02 03:04:05",
                                           "http://s.example/", "aa11", "bb22", 3, 0}));
    EXPECT_EQ((*entries)[1].index, -7);
    EXPECT_EQ((*entries)[1].row, 1);
}

// The optional is empty when the text is not a JSON object: empty text, HTML, a truncated object,
// trailing bytes, an array, a string or deep nesting. Any object counts as a reply. A data member
// that is missing, an object or null gives no entries, while each array member that is not an
// object still gives an entry with empty fields.
TEST(CatalogueReply, OddRepliesGiveAClearAnswerNeverACrash) {
    struct Case {
        const char* what;
        std::string text;
        bool isReply;
        std::size_t entries;
    };
    // The 100000 opening brackets must be rejected without crashing the parser.
    const Case cases[] = {
        {"empty text", "", false, 0},
        {"an HTML error page", "<html><body>502 Bad Gateway</body></html>", false, 0},
        {"cut in the middle", R"({"data":[{"name":"x")", false, 0},
        {"trailing bytes after the object", R"({"data":[]} x)", false, 0},
        {"a JSON array", R"([{"name":"x"}])", false, 0},
        {"a JSON string", R"("data")", false, 0},
        {"deep nesting", std::string(100000, '['), false, 0},
        {"no data member", R"({"status":1})", true, 0},
        {"data is an object", R"({"data":{"name":"x"}})", true, 0},
        {"data is null", R"({"data":null})", true, 0},
        {"entries that are not objects", R"({"data":[1,"x",null,[]]})", true, 4},
    };
    for (const Case& c : cases) {
        const auto entries = ParseCatalogueReply(c.text);
        EXPECT_EQ(entries.has_value(), c.isReply) << c.what;
        if (entries) {
            EXPECT_EQ(entries->size(), c.entries) << c.what;
            for (const SearchResult& entry : *entries) {
                EXPECT_TRUE(entry.name.empty() && entry.sha1.empty() && entry.index == 0) << c.what;
            }
        }
    }
}

// A numeric size is read as its text, and a numeric index as its value. Arrays, objects, booleans
// and null all read as empty text.
TEST(CatalogueReply, MembersOfOtherTypesReadAsTheirTextOrEmpty) {
    const auto entries =
        ParseCatalogueReply(R"({"data":[{"name":["x"],"size":1073741825,"index":12,"sha1":{"a":1},)"
                            R"("torrent_hash":true,"add_time":null}]})");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const SearchResult& entry = (*entries)[0];
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(entry.size, "1073741825");
    EXPECT_EQ(entry.index, 12);
    EXPECT_EQ(entry.sha1, "");
    EXPECT_EQ(entry.torrent_hash, "");
    EXPECT_EQ(entry.add_time, "");
}

// Index text is read like atoi: leading spaces are skipped, digits are read up to the first
// non-digit, and text without digits gives 0. Values beyond the int32 range are clamped to its
// maximum or minimum.
TEST(CatalogueReply, IndexesReadLikeAtoiWithoutOverflowing) {
    const struct {
        const char* text;
        std::int32_t index;
    } cases[] = {{"", 0},
                 {"7", 7},
                 {" 12abc", 12},
                 {"abc", 0},
                 {"-3", -3},
                 {"99999999999999999999", 2147483647},
                 {"-99999999999999999999", -2147483648}};
    for (const auto& c : cases) {
        const auto entries =
            ParseCatalogueReply(std::string(R"({"data":[{"index":")") + c.text + "\"}]}");
        ASSERT_TRUE(entries && entries->size() == 1) << c.text;
        EXPECT_EQ((*entries)[0].index, c.index) << c.text;
    }
}

TEST(CatalogueReply, LongValuesAreCutAtAWholeCharacter) {
    // 1352 three-byte characters (4056 bytes) do not fit the 4055 kept.
    std::string longName;
    for (int i = 0; i < 1352; ++i) {
        longName += "影";
    }
    const std::string longHash(300, 'a');
    const auto entries = ParseCatalogueReply("{\"data\":[{\"name\":\"" + longName +
                                             "\",\"torrent_hash\":\"" + longHash + "\"}]}");
    ASSERT_TRUE(entries && entries->size() == 1);
    // Keeping 4055 bytes would end partway into the 1352nd character, so the cut falls back to
    // 1351 whole characters, which is 4053 bytes.
    EXPECT_EQ((*entries)[0].name, longName.substr(0, 1351 * 3));
    // The torrent hash is cut at kFieldBytes, a different limit from the name's.
    EXPECT_EQ((*entries)[0].torrent_hash, longHash.substr(0, kFieldBytes));
}

// The name is kept raw: markup and entities are not escaped and invalid UTF-8 bytes are not
// replaced. List column 1 shows it unchanged.
TEST(CatalogueReply, NamesKeepTheirBytesMarkupAndAllForTheFavouritesForm) {
    const std::string markup = "<b>粗体</b> &amp; <script>x</script>";
    const std::string invalid = "bad\xff\xfe name";
    const auto entries = ParseCatalogueReply("{\"data\":[{\"name\":\"" + markup +
                                             "\"},{\"name\":\"" + invalid + "\"}]}");
    ASSERT_TRUE(entries && entries->size() == 2);
    EXPECT_EQ((*entries)[0].name, markup);
    EXPECT_EQ(CatalogueColumnText((*entries)[0], 1, 0, 1), markup);
    EXPECT_EQ((*entries)[1].name, invalid);
}

// Exactly 1073741824 bytes is still shown in megabytes, as 1073741824 / 1048576 = 1024.00 MB, and
// one byte more switches to 1.00 GB. Text that is not a plain non-negative number shows 0.00 MB. A
// value that is too large is capped so that it shows 8589934592.00 GB, which is 2^33 GiB.
TEST(CatalogueList, SizesShowInMegabytesUpToOneGibibyteThenInGigabytes) {
    const struct {
        const char* bytes;
        const char* shown;
    } cases[] = {
        {"1073741824", "1024.00 MB"},
        {"1073741825", "1.00 GB"},
        {"524288000", "500.00 MB"},
        {"0", "0.00 MB"},
        {"", "0.00 MB"},
        {"abc", "0.00 MB"},
        {"-5", "0.00 MB"},
        {"12 MB", "0.00 MB"},
        {"5368709120", "5.00 GB"},
        {"99999999999999999999999", "8589934592.00 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeText(c.bytes), c.shown) << c.bytes;
    }
}

// Column 0 is the row number, (page - 1) * 20 + position + 1, so page 3 with position 4 gives 45.
// Columns 1, 2 and 3 show the name, the size text and the time added, and any other column is
// empty. MagnetLinkOf prefixes the torrent hash.
TEST(CatalogueList, RowNumbersRunOnAcrossPagesOfTwenty) {
    SearchResult entry{"名字", "524288000", "2021-05-06 07:08:09", "u", "s", "h", 0, 0};
    EXPECT_EQ(CatalogueColumnText(entry, 1, 0, 0), "1");
    EXPECT_EQ(CatalogueColumnText(entry, 1, 19, 0), "20");
    EXPECT_EQ(CatalogueColumnText(entry, 2, 0, 0), "21");
    EXPECT_EQ(CatalogueColumnText(entry, 3, 4, 0), "45");
    EXPECT_EQ(CatalogueColumnText(entry, 1, 0, 1), "名字");
    EXPECT_EQ(CatalogueColumnText(entry, 1, 0, 2), "500.00 MB");
    EXPECT_EQ(CatalogueColumnText(entry, 1, 0, 3), "2021-05-06 07:08:09");
    EXPECT_EQ(CatalogueColumnText(entry, 1, 0, 4), "");
    EXPECT_EQ(MagnetLinkOf(entry), "magnet:?xt=urn:btih:h");
}

// The search name is percent-encoded as UTF-8, including &, #, % and space. Page numbers and the
// last number, even a negative one, are written as they are. Every address uses port 8080 on the
// given host.
TEST(CatalogueRequests, AddressesCarryTheirValuesEscapedOnlyWhereAUrlMust) {
    EXPECT_EQ(SearchUrl("api.test", "阿甘", 2, 0),
              "http://api.test:8080/zazaderazud/zazaderazudSeach?name=%E9%98%BF%E7%94%98&page=2"
              "&pingtai=pcweb&suiji=0");
    EXPECT_EQ(SearchUrl("api.test", "a&b#c%d e", 1, -5),
              "http://api.test:8080/zazaderazud/zazaderazudSeach?name=a%26b%23c%25d%20e&page=1"
              "&pingtai=pcweb&suiji=-5");
    EXPECT_EQ(RandomPickUrl("api.test"), "http://api.test:8080/zazaderazud/zazaderazudSeach");
    EXPECT_EQ(FavouritesPageUrl("api.test", 3, "42"),
              "http://api.test:8080/zazaderazud/zazaderazudShoucang?page=3&uid=42");
    EXPECT_EQ(DeleteFavouriteUrl("api.test", "ab12", "42"),
              "http://api.test:8080/zazaderazud/zazaderazudShoucang?hash=ab12&uid=42");
}

// Fields follow a fixed order. In the name and the time, a space becomes %20 and & becomes %26,
// while the colons in the time and the url's ':' and '/' stay as they are.
TEST(CatalogueRequests, TheFavouriteFormKeepsItsFieldOrder) {
    const SearchResult entry{"片 名&1", "100", "2001-01-01", "http://x/", "s1", "th", 4, 0};
    EXPECT_EQ(AddFavouriteBody(entry, "2024-02-03 04:05:06", "9"),
              "torrent_hash=th&hash=s1&name=%E7%89%87%20%E5%90%8D%261&size=100"
              "&add_time=2024-02-03%2004:05:06&torrent_index=4&url=http://x/&uid=9");
}

// The text must read YYYY-MM-DD HH:MM:SS. Its hour and year are compared with localtime_r for the
// same time_t, which shows local time is used rather than UTC.
TEST(CatalogueRequests, TheTimeOfAddingIsLocalTime) {
    const std::time_t now = std::time(nullptr);
    const std::string text = LocalTimeText(now);
    ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
        << text;
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(std::stoi(text.substr(11, 2)), local.tm_hour);
    EXPECT_EQ(std::stoi(text.substr(0, 4)), local.tm_year + 1900);
}

// Only an integer status member counts: a string "1" or a missing status gives 0, and text that is
// not a JSON object gives nullopt.
TEST(CatalogueRequests, StatusRepliesReadOnlyAnIntegerStatus) {
    EXPECT_EQ(ParseStatusReply(R"({"status":1,"info":"收藏成功"})"), 1);
    EXPECT_EQ(ParseStatusReply(R"({"status":0})"), 0);
    EXPECT_EQ(ParseStatusReply(R"({"status":"1"})"), 0);
    EXPECT_EQ(ParseStatusReply(R"({"info":"x"})"), 0);
    EXPECT_EQ(ParseStatusReply("Failed to query."), std::nullopt);
    EXPECT_EQ(ParseStatusReply("[1]"), std::nullopt);
}

}  // namespace
}  // namespace zunvo::online

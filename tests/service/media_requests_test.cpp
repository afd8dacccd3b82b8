// Torrent listing, stream addresses, catalogue lookup and the streams.
#include <regex>

#include "service/url_codec.h"
#include "service_fixture.h"
#include "support/transmission_show.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

class MediaTest : public ServiceTest {
protected:
    // The torrent hash of a library film found by name.
    std::string TorrentHashOf(const std::string& name) {
        Json::Value found = ParseJson(
            Get(Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode(name) + "&page=1").body);
        EXPECT_GE(found["data"].size(), 1u) << name;
        return found["data"][0]["torrent_hash"].asString();
    }
    // The stream reply for one file, as the client requests it on port 8080.
    HttpReply StreamReply(const std::string& hash, int index) {
        return Get(Port8080(), "/zazaderazud/zazaderazudServer?hash=" + hash +
                                   "&index=" + std::to_string(index));
    }
    // Fetches the stream url with the given extra headers.
    HttpReply Fetch(const std::string& url, const std::vector<std::string>& headers) {
        int port = 0;
        std::string target;
        EXPECT_TRUE(SplitUrl(url, port, target)) << url;
        return Get(port, target, headers);
    }
};

TEST_F(MediaTest, ListingMatchesTheTorrentAnIndependentToolReads) {
    struct Case {
        std::string filmName;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"测试影片", {"测试影片.mp4"}},
        {"合集", {"乙.mp4", "乙.srt", "甲.mp4"}},  // byte order of the names
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filmName);
        const std::string hash = TorrentHashOf(c.filmName);
        ASSERT_EQ(hash.size(), 40u);
        // The .torrent the service made, checked by transmission-show.
        HttpReply torrent = Get(Port(), "/torrent/" + hash + ".torrent");
        ASSERT_EQ(torrent.status, 200);
        fs::path file = Service().DataDir().parent_path() / ("check-" + hash + ".torrent");
        WriteFileBytes(file, torrent.body);
        EXPECT_EQ(TransmissionShowHash(file), hash);
        fs::remove(file);

        // Upper-case and lower-case hashes list the same torrent.
        std::string upper = hash;
        for (char& ch : upper) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        for (const std::string& asked : {hash, upper}) {
            HttpReply reply = Get(Port(), "/jx.php?hash=" + asked);
            EXPECT_EQ(reply.status, 200);
            Json::Value json = ParseJson(reply.body);
            EXPECT_EQ(json["record_num"].asInt(), static_cast<int>(c.files.size()));
            EXPECT_EQ(json["info_hash"].asString(), hash);
            ASSERT_EQ(json["subfile_list"].size(), c.files.size());
            for (Json::ArrayIndex i = 0; i < json["subfile_list"].size(); ++i) {
                const Json::Value& entry = json["subfile_list"][i];
                EXPECT_EQ(entry["torrent_index"].asInt(), static_cast<int>(i));
                EXPECT_EQ(service::PercentDecode(entry["filename"].asString()), c.files[i]);
                // URL-encoded: nothing but ASCII travels.
                for (unsigned char ch : entry["filename"].asString()) {
                    EXPECT_LT(ch, 0x80);
                }
            }
        }
    }
    Json::Value unknown = ParseJson(Get(Port(), "/jx.php?hash=" + std::string(40, '0')).body);
    EXPECT_EQ(unknown["record_num"].asInt(), 0);
    Json::Value odd = ParseJson(Get(Port(), "/jx.php?hash=not-a-hash").body);
    EXPECT_EQ(odd["record_num"].asInt(), 0);
}

TEST_F(MediaTest, StreamReplyIsLongAndItsUrlServesRangesToItsCookieOnly) {
    const std::string hash = TorrentHashOf("合集");
    struct Case {
        int index;
        fs::path file;
    };
    const Case cases[] = {{0, Library() / "合集" / "乙.mp4"}, {2, Library() / "合集" / "甲.mp4"}};
    std::vector<std::string> cookies;
    std::vector<std::string> urls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        HttpReply reply = StreamReply(hash, c.index);
        EXPECT_EQ(reply.status, 200);
        // The client takes a reply of 80 bytes or fewer as "no stream".
        EXPECT_GT(reply.body.size(), 80u);
        Json::Value entry = ParseJson(reply.body)["data"][0];
        EXPECT_TRUE(
            std::regex_match(entry["cookie"].asString(), std::regex("FTN5K=[A-Za-z0-9]{8}")));
        EXPECT_NE(entry["cookie"].asString(), "FTN5K=00000000");
        EXPECT_EQ(entry["name"].asString(), c.file.filename().string());
        EXPECT_EQ(entry["url"].asString().rfind(Service().BaseUrl() + "/", 0), 0u);
        cookies.push_back(entry["cookie"].asString());
        urls.push_back(entry["url"].asString());

        const std::string bytes = ReadFileBytes(c.file);
        ASSERT_GT(bytes.size(), 2200u);
        const std::string size = std::to_string(bytes.size());
        const std::string cookieHeader = "Cookie: other=1; " + cookies.back();
        struct RangeCase {
            std::string range;
            int status;
            std::size_t first;
            std::size_t length;
            std::string contentRange;
        };
        const std::size_t middle = bytes.size() / 2;
        const RangeCase ranges[] = {
            {"", 200, 0, bytes.size(), ""},
            {"bytes=" + std::to_string(middle) + "-" + std::to_string(middle + 999), 206, middle,
             1000,
             "bytes " + std::to_string(middle) + "-" + std::to_string(middle + 999) + "/" + size},
            {"bytes=" + std::to_string(middle) + "-", 206, middle, bytes.size() - middle,
             "bytes " + std::to_string(middle) + "-" + std::to_string(bytes.size() - 1) + "/" +
                 size},
            {"bytes=-100", 206, bytes.size() - 100, 100,
             "bytes " + std::to_string(bytes.size() - 100) + "-" +
                 std::to_string(bytes.size() - 1) + "/" + size},
            {"bytes=10-99999999", 206, 10, bytes.size() - 10,
             "bytes 10-" + std::to_string(bytes.size() - 1) + "/" + size},
            {"bytes=" + size + "-", 416, 0, 0, "bytes */" + size},
        };
        for (const RangeCase& r : ranges) {
            SCOPED_TRACE(r.range);
            std::vector<std::string> headers = {cookieHeader};
            if (!r.range.empty()) {
                headers.push_back("Range: " + r.range);
            }
            HttpReply got = Fetch(urls.back(), headers);
            EXPECT_EQ(got.status, r.status);
            EXPECT_EQ(got.Header("accept-ranges"), "bytes");
            EXPECT_EQ(got.Header("content-range"), r.contentRange);
            if (r.status != 416) {
                EXPECT_TRUE(got.body == bytes.substr(r.first, r.length));
            }
        }
    }

    // Missing, wrong, null and another file's cookie: 403 and no file bytes.
    const std::string head = ReadFileBytes(cases[0].file).substr(0, 64);
    const std::vector<std::string> refused[] = {
        {},
        {"Cookie: FTN5K=AAAAAAAA"},
        {"Cookie: FTN5K=00000000"},
        {"Cookie: FTN5K="},
        {"Cookie: " + cookies[1]},   // issued for the other file
        {"Cookie: X" + cookies[0]},  // right value under another name
    };
    for (const auto& headers : refused) {
        SCOPED_TRACE(headers.empty() ? "no cookie" : headers[0]);
        HttpReply got = Fetch(urls[0], headers);
        EXPECT_EQ(got.status, 403);
        EXPECT_EQ(got.body.find(head), std::string::npos);
        EXPECT_EQ(ParseJson(got.body)["status"].asInt(), 0);
    }
}

TEST_F(MediaTest, RangesAcrossSendPiecesComeBackExact) {
    const std::string hash = TorrentHashOf("大文件");
    Json::Value entry = ParseJson(StreamReply(hash, 0).body)["data"][0];
    const std::string cookie = "Cookie: " + entry["cookie"].asString();
    const std::string bytes = ReadFileBytes(Library() / "大文件.mp4");
    ASSERT_EQ(bytes.size(), 3'300'000u);
    struct Case {
        std::size_t first;
        std::size_t last;
    };
    const Case cases[] = {
        {1'048'000, 2'100'000},  // across the first and second piece ends
        {1'500'000, 3'299'999},  // from the middle to the end
        {0, 3'299'999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
        HttpReply got = Fetch(
            entry["url"].asString(),
            {cookie, "Range: bytes=" + std::to_string(c.first) + "-" + std::to_string(c.last)});
        EXPECT_EQ(got.status, 206);
        EXPECT_EQ(got.body.size(), c.last - c.first + 1);
        EXPECT_TRUE(got.body == bytes.substr(c.first, c.last - c.first + 1));
    }
    HttpReply whole = Fetch(entry["url"].asString(), {cookie});
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == bytes);
}

TEST_F(MediaTest, UnknownStreamGetsTheNullCookie) {
    const std::string hash = TorrentHashOf("测试影片");
    for (const std::string& query :
         {"hash=" + std::string(40, '0') + "&index=0", "hash=" + hash + "&index=7"}) {
        SCOPED_TRACE(query);
        Json::Value json =
            ParseJson(Get(Port8080(), "/zazaderazud/zazaderazudServer?" + query).body);
        EXPECT_EQ(json["data"][0]["cookie"].asString(), "FTN5K=00000000");
    }
}

// The catalogue lookup scanned exactly as the client scans it: markers, the
// "/blackcat" end, the server part swapped for the entry's url, and the
// cookie as "FTN5K=" plus the nine characters after the cookie marker.
TEST_F(MediaTest, CatalogueLookupLeadsToAStreamWithTheCookieTheClientForms) {
    for (const char* name : {"测试影片", "合集 乙"}) {
        SCOPED_TRACE(name);
        Json::Value found = ParseJson(
            Get(Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode(name) + "&page=1").body);
        ASSERT_EQ(found["data"].size(), 1u);
        const Json::Value& row = found["data"][0];
        HttpReply lookup =
            Get(Port(), "/weiyu.php?sha=" + row["sha1"].asString() + "&filename=blackcat");
        ASSERT_EQ(lookup.status, 200);
        const std::string& text = lookup.body;
        ASSERT_GE(text.size(), 80u) << "the download road needs 80 bytes";

        const std::size_t urlMarker = text.find("com_url\":");
        const std::size_t end = text.find("/blackcat");
        const std::size_t cookieMarker = text.find("com_cookie\":");
        ASSERT_NE(urlMarker, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        ASSERT_NE(cookieMarker, std::string::npos);
        ASSERT_LT(urlMarker + 10, end);
        std::string value = text.substr(urlMarker + 10, end - urlMarker - 10);
        const std::string server = value.substr(0, value.find("ftn_handler/"));
        std::string address;
        for (std::size_t pos = 0; pos < value.size();) {
            if (!server.empty() && value.compare(pos, server.size(), server) == 0) {
                address += row["url"].asString();
                pos += server.size();
            } else {
                address += value[pos++];
            }
        }
        const std::string cookie = "FTN5K=" + text.substr(cookieMarker + 12, 9);

        const fs::path file = std::string(name) == "测试影片" ? Library() / "测试影片.mp4"
                                                              : Library() / "合集" / "乙.mp4";
        const std::string bytes = ReadFileBytes(file);
        HttpReply whole = Fetch(address, {"Cookie: " + cookie});
        EXPECT_EQ(whole.status, 200);
        EXPECT_TRUE(whole.body == bytes);
        HttpReply part = Fetch(address, {"Cookie: " + cookie, "Range: bytes=100-199"});
        EXPECT_EQ(part.status, 206);
        EXPECT_TRUE(part.body == bytes.substr(100, 100));
        EXPECT_EQ(Fetch(address, {}).status, 403);
        EXPECT_EQ(Fetch(address, {"Cookie: FTN5K=\"zzzzzzzz"}).status, 403);
    }
    HttpReply unknown =
        Get(Port(), "/weiyu.php?sha=" + std::string(40, 'e') + "&filename=blackcat");
    EXPECT_EQ(unknown.body.find("com_url\":"), std::string::npos);
}

}  // namespace
}  // namespace zunvo::test

// Search, random pick and favourites, as the client sends them.
#include "service_fixture.h"

namespace zunvo::test {
namespace {

const char* const kEntryMembers[] = {"name", "size",  "add_time",    "url",
                                     "sha1", "index", "torrent_hash"};

void ExpectEntryShape(const Json::Value& entry) {
    for (const char* member : kEntryMembers) {
        EXPECT_TRUE(entry[member].isString()) << member << " in " << entry.toStyledString();
    }
}

TEST_F(ServiceTest, SearchPagesTwentyAtATime) {
    struct Case {
        const char* what;
        std::string query;
        int count;
        std::string firstName;
    };
    const std::string rawName = "目录片";
    const Case cases[] = {
        {"raw UTF-8 page 1", "name=" + rawName + "&page=1&pingtai=pcweb&suiji=0", 20, "目录片 01"},
        {"encoded page 2", "name=" + Encode(rawName) + "&page=2&pingtai=pcweb&suiji=-7", 20,
         "目录片 21"},
        {"last page", "name=" + rawName + "&page=3&pingtai=pcweb&suiji=0", 5, "目录片 41"},
        {"past the end", "name=" + rawName + "&page=4&pingtai=pcweb&suiji=0", 0, ""},
        {"space kept inside the name", "name=" + Encode("目录片 4") + "&page=1", 6, "目录片 40"},
        {"library film", "name=" + Encode("测试影片") + "&page=1&pingtai=pcweb&suiji=0", 1,
         "测试影片"},
        {"folder films named after the folder", "name=" + Encode("合集") + "&page=1", 2, "合集 乙"},
        {"like wildcards are plain text", "name=%25&page=1", 0, ""},
        {"Latin letters without regard to case", "name=mATRIX&page=1", 1, "The Matrix"},
        {"nothing found", "name=zzz&page=1&pingtai=pcweb&suiji=0", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply = Get(Port8080(), "/zazaderazud/zazaderazudSeach?" + c.query);
        EXPECT_EQ(reply.status, 200);
        Json::Value json = ParseJson(reply.body);
        ASSERT_TRUE(json["data"].isArray());
        ASSERT_EQ(static_cast<int>(json["data"].size()), c.count);
        if (c.count > 0) {
            EXPECT_EQ(json["data"][0]["name"].asString(), c.firstName);
        }
        for (const Json::Value& entry : json["data"]) {
            ExpectEntryShape(entry);
            EXPECT_EQ(entry["url"].asString(), Service().BaseUrl() + "/");
        }
    }
}

TEST_F(ServiceTest, LibraryFilmsCarryTheirTorrentAndIndex) {
    Json::Value json = ParseJson(
        Get(Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("合集") + "&page=1").body);
    ASSERT_EQ(json["data"].size(), 2u);
    // The folder torrent holds 乙.mp4, 乙.srt, 甲.mp4 in byte order of their names.
    EXPECT_EQ(json["data"][0]["name"].asString(), "合集 乙");
    EXPECT_EQ(json["data"][0]["index"].asString(), "0");
    EXPECT_EQ(json["data"][1]["name"].asString(), "合集 甲");
    EXPECT_EQ(json["data"][1]["index"].asString(), "2");
    EXPECT_EQ(json["data"][0]["torrent_hash"], json["data"][1]["torrent_hash"]);
    EXPECT_EQ(json["data"][0]["size"].asString(),
              std::to_string(std::filesystem::file_size(Library() / "合集" / "乙.mp4")));
    EXPECT_EQ(json["data"][0]["sha1"].asString().size(), 40u);
}

TEST_F(ServiceTest, RandomPickNeedsTheClientCode) {
    HttpReply picked = PostForm(Port8080(), "/zazaderazud/zazaderazudSeach",
                                "code=5082614&version_name=2.3.0&version_code=18");
    Json::Value json = ParseJson(picked.body);
    ASSERT_EQ(json["data"].size(), 20u);
    for (const Json::Value& entry : json["data"]) {
        ExpectEntryShape(entry);
    }
    for (const char* body : {"code=1234567&version_name=2.3.0&version_code=18", ""}) {
        HttpReply refused = PostForm(Port8080(), "/zazaderazud/zazaderazudSeach", body);
        EXPECT_EQ(refused.status, 403) << body;
        Json::Value error = ParseJson(refused.body);
        EXPECT_EQ(error["status"].asInt(), 0);
        EXPECT_EQ(error["data"].size(), 0u);
    }
}

TEST_F(ServiceTest, FavouritesAddListAndDeleteByHashAndUid) {
    const std::string uid = Login(kVipName, kVipPassword);
    const std::string otherUid = Login(kPlainName, kPlainPassword);
    const std::string path = "/zazaderazud/zazaderazudShoucang";
    // The form exactly as the client writes it: values unencoded, the name
    // with a space, the time with a space and colons.
    auto add = [&](const std::string& sha1, const std::string& name, const std::string& forUid) {
        return PostForm(Port8080(), path,
                        "torrent_hash=" + std::string(40, 'a') + "&hash=" + sha1 + "&name=" + name +
                            "&size=524288000&add_time=2026-12-12 10:11:12" +
                            "&torrent_index=3&url=" + Service().BaseUrl() + "/&uid=" + forUid);
    };
    EXPECT_EQ(ParseJson(add("sha-one", "星空 漫游", uid).body)["status"].asInt(), 1);
    EXPECT_EQ(ParseJson(add("sha-two", "城市之光", uid).body)["status"].asInt(), 1);
    // Adding the same entry again keeps one copy.
    EXPECT_EQ(ParseJson(add("sha-one", "星空 漫游", uid).body)["status"].asInt(), 1);
    EXPECT_EQ(ParseJson(add("sha-x", "x", "424242").body)["status"].asInt(), 0);

    Json::Value list = ParseJson(Get(Port8080(), path + "?page=1&uid=" + uid).body);
    ASSERT_EQ(list["data"].size(), 2u);
    const Json::Value& first = list["data"][0];
    ExpectEntryShape(first);
    EXPECT_EQ(first["name"].asString(), "星空 漫游");
    EXPECT_EQ(first["sha1"].asString(), "sha-one");
    EXPECT_EQ(first["index"].asString(), "3");
    EXPECT_EQ(first["size"].asString(), "524288000");
    EXPECT_EQ(first["add_time"].asString(), "2026-12-12 10:11:12");
    EXPECT_EQ(first["url"].asString(), Service().BaseUrl() + "/");
    EXPECT_EQ(first["torrent_hash"].asString(), std::string(40, 'a'));
    // Favourites belong to their uid.
    EXPECT_EQ(ParseJson(Get(Port8080(), path + "?page=1&uid=" + otherUid).body)["data"].size(), 0u);
    EXPECT_EQ(ParseJson(Get(Port8080(), path + "?page=2&uid=" + uid).body)["data"].size(), 0u);

    struct DeleteCase {
        std::string query;
        int status;
    };
    const DeleteCase deletes[] = {
        {"hash=sha-one&uid=" + otherUid, 0},  // not theirs
        {"hash=sha-one&uid=" + uid, 1},
        {"hash=sha-one&uid=" + uid, 0},  // already gone
    };
    for (const DeleteCase& d : deletes) {
        SCOPED_TRACE(d.query);
        HttpReply reply = Request(Port8080(), "DELETE", path + "?" + d.query);
        // The client reads any code but 200 as a network failure.
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(ParseJson(reply.body)["status"].asInt(), d.status);
    }
    list = ParseJson(Get(Port8080(), path + "?page=1&uid=" + uid).body);
    ASSERT_EQ(list["data"].size(), 1u);
    EXPECT_EQ(list["data"][0]["sha1"].asString(), "sha-two");
}

TEST_F(ServiceTest, ManifestAndLinkResolution) {
    HttpReply manifest = Get(Port8080(), "/zazaderazud/update.txt");
    EXPECT_EQ(manifest.status, 200);
    Json::Value json = ParseJson(manifest.body);
    EXPECT_EQ(json["version"].asInt(), 30);
    EXPECT_EQ(json["msg_type"].asInt(), 1);
    EXPECT_TRUE(json["File"].isArray());

    // The operator edits the file; the next request sees it.
    WriteFileBytes(Service().DataDir() / "update.txt", R"({"version":31,"msg_type":2})");
    EXPECT_EQ(ParseJson(Get(Port8080(), "/zazaderazud/update.txt").body)["version"].asInt(), 31);

    struct Case {
        std::string query;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"url=http://files.example/zunvo.bin", 200, "http://files.example/zunvo.bin"},
        {"url=https://files.example/" + Encode("新版") + ".bin", 200,
         "https://files.example/新版.bin"},
        {"url=file:///etc/passwd", 400, ""},
        {"url=", 400, ""},
        {"", 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        for (int port : {Port(), Port8080()}) {
            HttpReply reply = Get(port, "/ruzezov/?" + c.query);
            EXPECT_EQ(reply.status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(reply.body, c.body);
            } else {
                EXPECT_EQ(ParseJson(reply.body)["status"].asInt(), 0);
            }
        }
    }
}

// The client file the manifest names comes from the data folder's download/
// folder, ranges and all; nothing else is reachable through it.
TEST_F(ServiceTest, TheManifestsFileIsServedFromTheDownloadFolder) {
    const Json::Value manifest = ParseJson(Get(Port8080(), "/zazaderazud/update.txt").body);
    const std::string url = manifest["File"][0]["url"].asString();
    const std::string prefix = Service().BaseUrl();
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const std::string target = "/download/" + Encode(url.substr(prefix.size() + 10));
    EXPECT_EQ(Get(Port(), target).status, 404);  // nothing put there yet

    std::string client(300000, '\0');
    for (std::size_t i = 0; i < client.size(); ++i) {
        client[i] = static_cast<char>(i * 7 % 251);
    }
    WriteFileBytes(Service().DataDir() / "download" / manifest["File"][0]["name"].asString(),
                   client);
    WriteFileBytes(Service().DataDir() / "secret.txt", "not for download");
    for (int port : {Port(), Port8080()}) {
        HttpReply whole = Get(port, target);
        EXPECT_EQ(whole.status, 200);
        EXPECT_EQ(whole.body, client);
    }
    HttpReply part = Get(Port(), target, {"Range: bytes=1000-1999"});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, client.substr(1000, 1000));
    for (const char* outside : {"/download/..%2Fsecret.txt", "/download/%2E%2E",
                                "/download/../secret.txt", "/download/"}) {
        SCOPED_TRACE(outside);
        HttpReply reply = Get(Port(), outside);
        EXPECT_NE(reply.status, 200);
        EXPECT_EQ(reply.body.find("not for download"), std::string::npos);
    }
}

TEST_F(ServiceTest, DemoSiteLinksMagnetsOfTheLibrary) {
    HttpReply site = Get(Port(), "/film-download/");
    EXPECT_EQ(site.status, 200);
    EXPECT_NE(site.Header("content-type").find("text/html"), std::string::npos);
    for (const char* name : {"测试影片", "合集"}) {
        Json::Value found = ParseJson(
            Get(Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode(name) + "&page=1").body);
        ASSERT_GE(found["data"].size(), 1u) << name;
        const std::string hash = found["data"][0]["torrent_hash"].asString();
        SCOPED_TRACE(hash);
        EXPECT_NE(site.body.find("href=\"magnet:?xt=urn:btih:" + hash), std::string::npos);
        EXPECT_NE(site.body.find(Service().BaseUrl() + "/nplay.html?url=bt%3A%2F%2F" + hash),
                  std::string::npos);
    }
    EXPECT_NE(site.body.find("target=\"_blank\""), std::string::npos);
    EXPECT_NE(site.body.find("window.open"), std::string::npos);
    EXPECT_EQ(Get(Port(), "/film-download/popup.html").status, 200);
}

}  // namespace
}  // namespace zunvo::test

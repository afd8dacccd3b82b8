// Two instances of the service behind nginx on one PostgreSQL database: one
// user base, and a viewer who goes on playing when an instance dies.
#include "nginx_front.h"
#include "postgres_cluster.h"
#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

class MultiInstanceTest : public ServiceTest {
protected:
    void StartPair() {
        database_ = cluster_.NewDatabase();
        const fs::path key = Library().parent_path() / "pair-cookie.key";
        WriteFileBytes(key, "the key both instances of the pair share\n");
        for (int i = 0; i < 2; ++i) {
            ServiceLauncher::Options options;
            options.library = Library();
            options.extraArguments = {"--no-swarm",     "--database",       database_,
                                      "--cookie-key",   key.string(),       "--accel-redirect",
                                      NginxFront::kLibraryPrefix,           "--public-base",
                                      front_.BaseUrl(), "--add-user",       "观众:pw:1:1"};
            instances_.push_back(std::make_unique<ServiceLauncher>(options));
        }
        front_.Start(Library(), {{instances_[0]->Port(), instances_[0]->Port8080()},
                                 {instances_[1]->Port(), instances_[1]->Port8080()}});
    }

    PostgresCluster cluster_;  // declared first: stopped after nginx and the instances
    NginxFront front_;
    std::string database_;
    std::vector<std::unique_ptr<ServiceLauncher>> instances_;
};

TEST_F(MultiInstanceTest, ALoginOnOneFavouritesOnTheOtherAndAStreamThroughEither) {
    StartPair();
    auto login = [&](int port) {
        return ParseJson(PostForm(port, "/zazaderazud/zazaderazudServer",
                                  "name=" + Encode("观众") +
                                      "&password=pw&pc_android_ios=pc&mac=00-11-22-33-44-55")
                             .body);
    };
    Json::Value first = login(instances_[0]->Port8080());
    ASSERT_EQ(first["status"].asInt(), 1) << first;
    const std::string uid = first["uid"].asString();
    EXPECT_EQ(login(instances_[1]->Port8080())["uid"].asString(), uid);

    const std::string path = "/zazaderazud/zazaderazudShoucang";
    EXPECT_EQ(ParseJson(PostForm(instances_[1]->Port8080(), path,
                                 "torrent_hash=" + std::string(40, 'a') +
                                     "&hash=sha-pair&name=对&size=1&add_time=2026-12-12 "
                                     "10:11:12&torrent_index=0&url=http://x/&uid=" +
                                     uid)
                            .body)["status"]
                  .asInt(),
              1);
    // Through nginx, whichever instance answers, the favourite is there.
    for (int i = 0; i < 4; ++i) {
        Json::Value listed = ParseJson(Get(front_.Port8080(), path + "?page=1&uid=" + uid).body);
        ASSERT_EQ(listed["data"].size(), 1u) << i;
    }

    // An address handed out by the first instance plays through the second
    // and through nginx.
    Json::Value found = ParseJson(Get(instances_[0]->Port8080(),
                                      "/zazaderazud/zazaderazudSeach?name=" + Encode("大文件") +
                                          "&page=1")
                                      .body);
    ASSERT_EQ(found["data"].size(), 1u);
    Json::Value stream = ParseJson(Get(instances_[0]->Port8080(),
                                       "/zazaderazud/zazaderazudServer?hash=" +
                                           found["data"][0]["torrent_hash"].asString() + "&index=0")
                                       .body);
    const std::string url = stream["data"][0]["url"].asString();
    EXPECT_EQ(url.rfind(front_.BaseUrl() + "/stream/", 0), 0u) << url;
    int port = 0;
    std::string target;
    ASSERT_TRUE(SplitUrl(url, port, target));
    const std::string cookie = "Cookie: " + stream["data"][0]["cookie"].asString();
    HttpReply direct = Get(instances_[1]->Port(), target, {cookie});
    EXPECT_EQ(direct.status, 200);
    EXPECT_FALSE(direct.Header("x-accel-redirect").empty());
    const std::string bytes = ReadFileBytes(Library() / "大文件.mp4");
    HttpReply part = Get(front_.Port(), target, {cookie, "Range: bytes=5000-5999"});
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == bytes.substr(5000, 1000));
}

TEST_F(MultiInstanceTest, AnInstanceKilledMidStreamTheNextRangesGoToTheOther) {
    StartPair();
    Json::Value found = ParseJson(
        Get(front_.Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("大文件") + "&page=1")
            .body);
    ASSERT_EQ(found["data"].size(), 1u);
    Json::Value stream = ParseJson(Get(front_.Port8080(),
                                       "/zazaderazud/zazaderazudServer?hash=" +
                                           found["data"][0]["torrent_hash"].asString() + "&index=0")
                                       .body);
    int port = 0;
    std::string target;
    ASSERT_TRUE(SplitUrl(stream["data"][0]["url"].asString(), port, target));
    const std::string cookie = "Cookie: " + stream["data"][0]["cookie"].asString();
    const std::string bytes = ReadFileBytes(Library() / "大文件.mp4");

    // A player reading the film in ranges, one instance killed half way.
    const std::size_t step = 300000;
    for (std::size_t offset = 0; offset < bytes.size(); offset += step) {
        if (offset == 4 * step) {
            ASSERT_NE(::kill(instances_[0]->Pid(), SIGKILL), -1);
        }
        const std::size_t last = std::min(bytes.size(), offset + step) - 1;
        SCOPED_TRACE(offset);
        HttpReply part = Get(front_.Port(), target,
                             {cookie, "Range: bytes=" + std::to_string(offset) + "-" +
                                          std::to_string(last)});
        ASSERT_EQ(part.status, 206);
        EXPECT_TRUE(part.body == bytes.substr(offset, last - offset + 1));
    }
}

}  // namespace
}  // namespace zunvo::test

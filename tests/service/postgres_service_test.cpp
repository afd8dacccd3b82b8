// Instances of the service sharing one PostgreSQL database: one user base
// across them, and a database restart that requests live through.
#include "postgres_cluster.h"
#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

class PostgresServiceTest : public ServiceTest {
protected:
    std::unique_ptr<ServiceLauncher> Instance(const std::string& database,
                                              std::vector<std::string> arguments = {}) {
        ServiceLauncher::Options options;
        options.library = Library();
        options.extraArguments = {"--no-swarm", "--database", database, "--cookie-key",
                                  KeyFile().string()};
        options.extraArguments.insert(options.extraArguments.end(), arguments.begin(),
                                      arguments.end());
        return std::make_unique<ServiceLauncher>(options);
    }
    fs::path KeyFile() {
        fs::path key = Library().parent_path() / "shared-cookie.key";
        if (!fs::exists(key)) {
            WriteFileBytes(key, "a key every instance of this test shares\n");
        }
        return key;
    }
    HttpReply LoginAt(int port, const std::string& name, const std::string& password) {
        return PostForm(port, "/zazaderazud/zazaderazudServer",
                        "name=" + Encode(name) + "&password=" + Encode(password) +
                            "&pc_android_ios=pc&mac=00-11-22-33-44-55");
    }

    PostgresCluster cluster_;  // outlives the instances declared in each test
};

TEST_F(PostgresServiceTest, TwoInstancesServeOneUserBase) {
    const std::string database = cluster_.NewDatabase();
    auto first = Instance(database, {"--add-user", "共享用户:pw:1:1"});
    auto second = Instance(database);

    // An account made by the first instance logs in on the second.
    Json::Value login = ParseJson(LoginAt(second->Port8080(), "共享用户", "pw").body);
    ASSERT_EQ(login["status"].asInt(), 1) << login;
    const std::string uid = login["uid"].asString();

    // A favourite added on one is listed and deleted on the other.
    const std::string path = "/zazaderazud/zazaderazudShoucang";
    HttpReply added = PostForm(first->Port8080(), path,
                               "torrent_hash=" + std::string(40, 'a') +
                                   "&hash=sha-shared&name=共享&size=1&add_time=2026-12-12 "
                                   "10:11:12&torrent_index=0&url=http://x/&uid=" +
                                   uid);
    EXPECT_EQ(ParseJson(added.body)["status"].asInt(), 1);
    Json::Value listed = ParseJson(Get(second->Port8080(), path + "?page=1&uid=" + uid).body);
    ASSERT_EQ(listed["data"].size(), 1u);
    EXPECT_EQ(listed["data"][0]["sha1"].asString(), "sha-shared");

    // The catalogue is one: a film imported through the first is found on the second.
    Json::Value found = ParseJson(
        Get(second->Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("大文件") + "&page=1")
            .body);
    ASSERT_EQ(found["data"].size(), 1u);

    // A stream address from the first plays through the second.
    Json::Value stream = ParseJson(Get(first->Port8080(), "/zazaderazud/zazaderazudServer?hash=" +
                                                              found["data"][0]["torrent_hash"]
                                                                  .asString() +
                                                              "&index=0")
                                       .body);
    int ignored = 0;
    std::string target;
    ASSERT_TRUE(SplitUrl(stream["data"][0]["url"].asString(), ignored, target)) << stream;
    HttpReply part = Get(second->Port(), target,
                         {"Cookie: " + stream["data"][0]["cookie"].asString(),
                          "Range: bytes=0-999"});
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == ReadFileBytes(Library() / "大文件.mp4").substr(0, 1000));
}

TEST_F(PostgresServiceTest, ADatabaseRestartFailsRequestsCleanlyAndTheServiceRecovers) {
    const std::string database = cluster_.NewDatabase();
    auto instance = Instance(database, {"--add-user", "viewer:pw:1:1"});
    ASSERT_EQ(ParseJson(LoginAt(instance->Port8080(), "viewer", "pw").body)["status"].asInt(), 1);

    cluster_.Stop();
    const std::vector<std::string> targets = {
        "/zazaderazud/zazaderazudSeach?name=x&page=1",
        "/jx.php?hash=" + std::string(40, 'c'),
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        HttpReply reply = Get(instance->Port8080(), target);
        EXPECT_EQ(reply.status, 503);
        Json::Value json = ParseJson(reply.body);
        EXPECT_EQ(json["status"].asInt(), 0);
        EXPECT_NE(json["info"].asString().find("database"), std::string::npos) << reply.body;
    }
    HttpReply refused = LoginAt(instance->Port8080(), "viewer", "pw");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(ParseJson(refused.body)["status"].asInt(), 0);

    cluster_.Start();
    Json::Value again = ParseJson(LoginAt(instance->Port8080(), "viewer", "pw").body);
    EXPECT_EQ(again["status"].asInt(), 1) << again;
    Json::Value found = ParseJson(
        Get(instance->Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("测试影片") +
                                      "&page=1")
            .body);
    EXPECT_EQ(found["data"].size(), 1u);
}

}  // namespace
}  // namespace zunvo::test

// Bad input, many clients at once, and the service's own life cycle.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

TEST_F(ServiceTest, MalformedRequestsGetJsonErrors) {
    struct Case {
        const char* method;
        std::string target;
        std::string body;
        int status;
    };
    const std::string search = "/zazaderazud/zazaderazudSeach";
    const std::string favourites = "/zazaderazud/zazaderazudShoucang";
    const Case cases[] = {
        {"GET", "/no/such/page", "", 404},
        {"GET", "/jx.php", "", 400},
        {"GET", search + "?page=1", "", 400},  // no name
        {"GET", search + "?name=a&page=abc", "", 400},
        {"GET", search + "?name=a&page=0", "", 400},
        {"GET", search + "?name=a&page=99999999999999999999", "", 400},
        {"GET", search + "?name=a&page=1&suiji=1x", "", 400},
        {"GET", "/zazaderazud/zazaderazudServer?hash=abc&index=one", "", 400},
        {"GET", "/zazaderazud/zazaderazudServer?hash=abc", "", 400},
        {"GET", "/zazaderazud/zazaderazudPay?user_name=a&uid=%zz", "", 400},
        {"GET", favourites + "?page=1&uid=abc", "", 400},
        {"POST", favourites, "hash=h&uid=10001&torrent_index=x", 400},
        {"POST", favourites, "hash=h&uid=10001&size=-5", 400},
        {"POST", favourites, "uid=10001", 400},  // no hash
        {"DELETE", favourites + "?uid=10001", "", 400},
        {"GET", "/weiyu.php?filename=blackcat", "", 400},
        {"PUT", search, "x", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        HttpReply reply = c.method == std::string("POST")
                              ? PostForm(Port8080(), c.target, c.body)
                              : Request(Port8080(), c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status);
        Json::Value json = ParseJson(reply.body);
        EXPECT_EQ(json["status"].asInt(), 0);
        EXPECT_TRUE(json["info"].isString());
    }
    // Still serving.
    EXPECT_EQ(Get(Port8080(), search + "?name=a&page=1").status, 200);
}

TEST_F(ServiceTest, PathTraversalIsRefused) {
    const std::string secret = "secret outside the library";
    WriteFileBytes(Library().parent_path() / "secret.txt", secret);
    const std::string hash(40, 'a');
    const std::string targets[] = {
        "/ftn_handler/../secret.txt",
        "/ftn_handler/../../secret.txt",
        "/stream/%2e%2e/%2e%2e/secret.txt",
        "/stream/" + hash + "/0/../../../secret.txt",
        "/ftn_handler/%2E%2E%2Fsecret.txt",
        "/torrent/../secret.txt",
        "/../secret.txt",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        HttpReply reply = Get(Port(), target);
        EXPECT_GE(reply.status, 400);
        EXPECT_EQ(reply.body.find(secret), std::string::npos);
    }
}

TEST_F(ServiceTest, OversizedBodiesAreRefused) {
    const std::string big(200 * 1024, 'a');
    for (const char* path :
         {"/zazaderazud/zazaderazudShoucang", "/zazaderazud/zazaderazudServer"}) {
        SCOPED_TRACE(path);
        HttpReply reply = PostForm(Port8080(), path, "name=" + big);
        EXPECT_EQ(reply.status, 413);
    }
    // A normal request right after is served.
    EXPECT_EQ(Login(kPlainName, kPlainPassword).empty(), false);
}

TEST_F(ServiceTest, ServesManyClientsAtOnce) {
    constexpr int kClients = 48;
    constexpr int kRequestsEach = 5;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([this, &good, i] {
            for (int r = 0; r < kRequestsEach; ++r) {
                HttpReply reply =
                    Get(Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("目录片") +
                                        "&page=" + std::to_string(1 + (i + r) % 3));
                if (reply.status == 200 && reply.body.find("\"data\":[{") != std::string::npos) {
                    ++good;
                }
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(good.load(), kClients * kRequestsEach);
}

TEST_F(ServiceTest, ExitsCleanlyOnSigterm) {
    int status = Service().Stop(10);
    ASSERT_NE(status, -1) << "did not stop within 10 s";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return true;
    }
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(ServiceLifecycle, ParentWatchEndsTheServiceWithItsParent) {
    ScopedTestHome home;
    const fs::path pidFile = home.root() / "service.pid";
    const fs::path readyFile = home.root() / "ready.txt";
    // A shell starts the service, waits until it is ready and then exits,
    // leaving the service without its parent.
    const fs::path script = home.root() / "start.sh";
    WriteFileBytes(script, "'" + ServiceLauncher::Executable().string() + "' --data '" +
                               (home.root() / "data").string() +
                               "' --port 0 --port-8080 0 --parent-watch > '" + readyFile.string() +
                               "' &\necho $! > '" + pidFile.string() +
                               "'\nfor i in $(seq 100); do grep -q ready '" + readyFile.string() +
                               "' && break; sleep 0.1; done\n");
    ASSERT_EQ(std::system(("sh '" + script.string() + "'").c_str()), 0);
    ASSERT_NE(ReadFileBytes(readyFile).find("zunvo-service ready"), std::string::npos);
    const pid_t pid = std::stoi(ReadFileBytes(pidFile));
    const bool gone = PollUntil([pid] { return ProcessGone(pid); }, std::chrono::seconds(10),
                                std::chrono::milliseconds(50));
    if (!gone) {
        kill(pid, SIGKILL);
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zunvo::test

namespace zunvo::test {
namespace {

TEST(ServiceStartup, RefusesBadOptionsWithAMessage) {
    ScopedTestHome home;
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const std::string data = " --data '" + (home.root() / "data").string() + "'";
    const Case cases[] = {
        {data + " --library '" + (home.root() / "missing").string() + "' --port 0 --port-8080 0",
         1},
        {data + " --port 70000", 2},
        {data + " --no-such-option", 2},
        {" --port 0", 2},  // no data folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string log = (home.root() / "log.txt").string();
        int status = std::system(("'" + ServiceLauncher::Executable().string() + "'" + c.arguments +
                                  " > '" + log + "' 2>&1")
                                     .c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_NE(ReadFileBytes(log).find("zunvo-service: "), std::string::npos);
    }
}

TEST(ServicePublicBase, EveryAddressHandedOutUsesIt) {
    ScopedTestHome home;
    const std::string base = "http://films.example:8123";
    WriteFileBytes(home.root() / "catalogue.tsv", "片\t1\t2026-01-01 00:00:00\t" +
                                                      std::string(40, '1') + "\t" +
                                                      std::string(40, '2') + "\t0\n");
    ServiceLauncher::Options options;
    options.extraArguments = {"--public-base", base + "/", "--import-catalogue",
                              (home.root() / "catalogue.tsv").string()};
    ServiceLauncher service(options);
    // Whatever Host the request names, the base given at start is used.
    HttpReply found = Request(service.Port8080(), "GET",
                              "/zazaderazud/zazaderazudSeach?name=" + std::string("片") + "&page=1",
                              {}, {"Host: elsewhere.example"});
    EXPECT_NE(found.body.find("\"url\":\"" + base + "/\""), std::string::npos) << found.body;
    HttpReply manifest = Get(service.Port8080(), "/zazaderazud/update.txt");
    EXPECT_NE(manifest.body.find(base + "/"), std::string::npos);
    EXPECT_EQ(manifest.body.find("127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace zunvo::test

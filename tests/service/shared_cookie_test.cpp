// Stream cookies checked by an instance that did not issue them: signed with
// a key the instances share, bound to one stream and one expiry.
#include <chrono>
#include <thread>

#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

class SharedCookieTest : public ServiceTest {
protected:
    // Another instance over the same library with the given extra options.
    std::unique_ptr<ServiceLauncher> Instance(std::vector<std::string> arguments) {
        ServiceLauncher::Options options;
        options.library = Library();
        options.extraArguments = {"--no-swarm"};
        options.extraArguments.insert(options.extraArguments.end(), arguments.begin(),
                                      arguments.end());
        return std::make_unique<ServiceLauncher>(options);
    }
    fs::path SharedKey() { return Service().DataDir() / "cookie.key"; }

    struct Stream {
        std::string target;  // path and query of the address handed out
        std::string cookie;  // "FTN5K=xxxxxxxx"
    };
    Stream StreamFrom(int port, const std::string& name, int index = 0) {
        Json::Value found = ParseJson(
            Get(port, "/zazaderazud/zazaderazudSeach?name=" + Encode(name) + "&page=1").body);
        EXPECT_GE(found["data"].size(), 1u) << name;
        Json::Value reply =
            ParseJson(Get(port, "/zazaderazud/zazaderazudServer?hash=" +
                                    found["data"][0]["torrent_hash"].asString() +
                                    "&index=" + std::to_string(index))
                          .body);
        const Json::Value& entry = reply["data"][0];
        int ignoredPort = 0;
        Stream stream;
        EXPECT_TRUE(SplitUrl(entry["url"].asString(), ignoredPort, stream.target))
            << entry["url"].asString();
        stream.cookie = entry["cookie"].asString();
        return stream;
    }
    // The expiry the address carries.
    static std::int64_t ExpiryOf(const std::string& target) {
        std::size_t at = target.find("?e=");
        EXPECT_NE(at, std::string::npos) << target;
        return at == std::string::npos ? 0 : std::stoll(target.substr(at + 3));
    }
    static std::string WithExpiry(const std::string& target, std::int64_t expiry) {
        return target.substr(0, target.find("?e=")) + "?e=" + std::to_string(expiry);
    }
};

TEST_F(SharedCookieTest, AnInstanceWithTheSharedKeyServesAnotherInstancesStream) {
    auto second = Instance({"--cookie-key", SharedKey().string()});
    auto stranger = Instance({});  // a key of its own
    const std::string bytes = ReadFileBytes(Library() / "大文件.mp4");

    // Issued by either instance, played through the other.
    for (int issuer : {Port8080(), second->Port8080()}) {
        SCOPED_TRACE(issuer);
        Stream stream = StreamFrom(issuer, "大文件");
        for (int player : {Port(), second->Port()}) {
            HttpReply part =
                Get(player, stream.target, {"Cookie: " + stream.cookie, "Range: bytes=1000-1999"});
            EXPECT_EQ(part.status, 206);
            EXPECT_TRUE(part.body == bytes.substr(1000, 1000));
        }
        EXPECT_EQ(Get(stranger->Port(), stream.target, {"Cookie: " + stream.cookie}).status, 403);
    }

    // The catalogue road: the expiry rides in the address before "/blackcat".
    Json::Value found = ParseJson(
        Get(Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("测试影片") + "&page=1").body);
    ASSERT_EQ(found["data"].size(), 1u);
    HttpReply lookup = Get(Port(), "/weiyu.php?sha=" + found["data"][0]["sha1"].asString() +
                                       "&filename=blackcat");
    const std::string& text = lookup.body;
    const std::size_t start = text.find("com_url\":") + 10;
    const std::size_t end = text.find("/blackcat");
    ASSERT_LT(start, end) << text;
    std::string target;
    int ignoredPort = 0;
    ASSERT_TRUE(SplitUrl(text.substr(start, end - start), ignoredPort, target)) << text;
    const std::string cookie = "FTN5K=" + text.substr(text.find("com_cookie\":") + 12, 9);
    HttpReply whole = Get(second->Port(), target, {"Cookie: " + cookie});
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == ReadFileBytes(Library() / "测试影片.mp4"));
    EXPECT_EQ(Get(stranger->Port(), target, {"Cookie: " + cookie}).status, 403);
}

TEST_F(SharedCookieTest, ForgedCookiesAndAddressesAreRefused) {
    auto second = Instance({"--cookie-key", SharedKey().string()});
    Stream stream = StreamFrom(Port8080(), "合集", 0);
    Stream sibling = StreamFrom(Port8080(), "合集", 2);
    ASSERT_EQ(Get(second->Port(), stream.target, {"Cookie: " + stream.cookie}).status, 200);
    const std::int64_t expiry = ExpiryOf(stream.target);
    const std::string bare = stream.target.substr(0, stream.target.find("?e="));

    struct Case {
        const char* what;
        std::string target;
        std::string cookie;
    };
    const Case cases[] = {
        {"no cookie", stream.target, ""},
        {"made-up value", stream.target, "FTN5K=AAAAAAAA"},
        {"the null cookie", stream.target, "FTN5K=00000000"},
        {"one character changed", stream.target,
         "FTN5K=" + std::string(1, stream.cookie[6] == 'A' ? 'B' : 'A') + stream.cookie.substr(7)},
        {"expiry moved later", WithExpiry(stream.target, expiry + 3600), stream.cookie},
        {"expiry moved earlier", WithExpiry(stream.target, expiry - 1), stream.cookie},
        {"no expiry", bare, stream.cookie},
        {"expiry not a number", bare + "?e=soon", stream.cookie},
        {"another file's cookie and expiry", WithExpiry(stream.target, ExpiryOf(sibling.target)),
         sibling.cookie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> headers;
        if (!c.cookie.empty()) {
            headers.push_back("Cookie: " + c.cookie);
        }
        for (int port : {Port(), second->Port()}) {
            HttpReply reply = Get(port, c.target, headers);
            EXPECT_EQ(reply.status, 403);
            EXPECT_LT(reply.body.size(), 200u) << "no file bytes";
        }
    }
}

TEST_F(SharedCookieTest, AnExpiredCookieIsRefused) {
    auto shortLived = Instance({"--cookie-lifetime", "3"});
    Stream stream = StreamFrom(shortLived->Port8080(), "测试影片");
    const std::int64_t expiry = ExpiryOf(stream.target);
    const auto now = std::chrono::system_clock::now();
    const std::int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    EXPECT_GE(expiry, nowSeconds + 2);
    EXPECT_LE(expiry, nowSeconds + 3);
    EXPECT_EQ(Get(shortLived->Port(), stream.target, {"Cookie: " + stream.cookie}).status, 200);
    while (std::chrono::system_clock::now() <
           std::chrono::system_clock::time_point(std::chrono::seconds(expiry + 1))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    HttpReply late = Get(shortLived->Port(), stream.target, {"Cookie: " + stream.cookie});
    EXPECT_EQ(late.status, 403);
    EXPECT_LT(late.body.size(), 200u);
}

}  // namespace
}  // namespace zunvo::test

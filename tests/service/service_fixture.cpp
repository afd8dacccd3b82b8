#include "service_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace zunvo::test {

namespace fs = std::filesystem;

void ServiceTest::MakeClip(const fs::path& path, const char* source) {
    fs::create_directories(path.parent_path());
    std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + std::string(source) +
                          "=size=64x48:rate=10:duration=1' -c:v libx264 -preset ultrafast "
                          "-pix_fmt yuv420p '" +
                          path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void ServiceTest::SetUp() {
    MakeClip(Library() / "测试影片.mp4", "testsrc");
    MakeClip(Library() / "合集" / "甲.mp4", "smptebars");
    MakeClip(Library() / "合集" / "乙.mp4", "rgbtestsrc");
    WriteFileBytes(Library() / "合集" / "乙.srt", "1\n00:00:00,000 --> 00:00:01,000\n乙\n");
    // Larger than the pieces the service sends a file in, with no repeating
    // pattern, so a misplaced piece shows.
    std::string big(3'300'000, '\0');
    std::uint32_t state = 12345;
    for (char& byte : big) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    WriteFileBytes(Library() / "大文件.mp4", big);

    fs::path catalogue = home_.root() / "catalogue.tsv";
    {
        std::ofstream out(catalogue);
        for (int i = 1; i <= 45; ++i) {
            char sha1[41];
            std::snprintf(sha1, sizeof sha1, "%040d", i);
            out << "目录片 " << (i < 10 ? "0" : "") << i << "\t" << i * 1000
                << "\t2026-01-01 00:00:00\t" << sha1 << "\t" << std::string(40, 'c') << "\t0\n";
        }
        out << "The Matrix\t1000\t2026-01-01 00:00:00\t" << std::string(40, 'f') << "\t"
            << std::string(40, 'c') << "\t0\n";
    }
    ServiceLauncher::Options options;
    options.library = Library();
    options.extraArguments = {"--add-user", std::string(kVipName) + ":" + kVipPassword + ":1:1",
                              "--add-user", std::string(kPlainName) + ":" + kPlainPassword + ":0:0",
                              "--import-catalogue", catalogue.string(), "--demo-pay",
                              // Unknown hashes go to the swarm: offline, and answered quickly.
                              "--no-dht", "--swarm-port", "0", "--metadata-timeout", "2"};
    service_ = std::make_unique<ServiceLauncher>(options);
}

Json::Value ServiceTest::ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        << "not JSON: " << text;
    return value;
}

std::string ServiceTest::Login(const std::string& name, const std::string& password) {
    HttpReply reply = PostForm(Port8080(), "/zazaderazud/zazaderazudServer",
                               "name=" + Encode(name) + "&password=" + Encode(password) +
                                   "&pc_android_ios=pc&mac=00-11-22-33-44-55");
    Json::Value json = ParseJson(reply.body);
    EXPECT_EQ(json["status"].asInt(), 1) << reply.body;
    return json["uid"].asString();
}

}  // namespace zunvo::test

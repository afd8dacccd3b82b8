// The demo library maker: real clips, made once, served by the service.
#include <cstdlib>

#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;

double Duration(const fs::path& file) {
    std::string command =
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[64] = {};
    if (!pipe || !fgets(buffer, sizeof buffer, pipe.get())) {
        return 0;
    }
    return std::atof(buffer);
}

Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

TEST(ServiceDemoLibrary, MakesPlayableClipsOnceAndTheServiceListsThem) {
    ScopedTestHome home;
    const fs::path library = home.root() / "demo";
    const std::string command = "'" + (SourceDir() / "scripts" / "make-demo-library").string() +
                                "' '" + library.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const fs::path clips[] = {library / "大闹天宫.mp4", library / "城市之光.mkv",
                              library / "星空漫游.mp4", library / "功夫熊猫全集" / "第一集.mp4",
                              library / "功夫熊猫全集" / "第二集.mp4"};
    std::vector<fs::file_time_type> times;
    for (const fs::path& clip : clips) {
        SCOPED_TRACE(clip.string());
        EXPECT_GT(Duration(clip), 1.0);
        times.push_back(fs::last_write_time(clip));
    }
    EXPECT_TRUE(fs::exists(library / "功夫熊猫全集" / "第一集.srt"));
    EXPECT_TRUE(fs::exists(library / "大闹天宫.srt"));

    // A second run keeps what is there.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (std::size_t i = 0; i < std::size(clips); ++i) {
        EXPECT_EQ(fs::last_write_time(clips[i]), times[i]) << clips[i];
    }

    ServiceLauncher::Options options;
    options.library = library;
    ServiceLauncher service(options);
    HttpReply found = Get(service.Port8080(),
                          "/zazaderazud/zazaderazudSeach?name=" + Encode("功夫熊猫") + "&page=1");
    EXPECT_EQ(Parse(found.body)["data"].size(), 2u) << found.body;
    HttpReply all = Get(service.Port8080(), "/zazaderazud/zazaderazudSeach?name=&page=1");
    EXPECT_EQ(Parse(all.body)["data"].size(), 5u) << all.body;
}

}  // namespace
}  // namespace zunvo::test

// The demo library maker: real clips, made once, served by the service.
#include <cstdlib>
#include <sstream>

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

    std::vector<fs::path> clips = {library / "大闹天宫.mp4",
                                   library / "城市之光.mkv",
                                   library / "星空漫游.mp4",
                                   library / "长河落日.mp4",
                                   library / "功夫熊猫全集" / "第一集.mp4",
                                   library / "功夫熊猫全集" / "第二集.mp4"};
    for (int episode = 1; episode <= 8; ++episode) {
        clips.push_back(library / "西游记全集" / ("第0" + std::to_string(episode) + "集.mp4"));
    }
    std::vector<fs::file_time_type> times;
    for (const fs::path& clip : clips) {
        SCOPED_TRACE(clip.string());
        EXPECT_GT(Duration(clip), 1.0);
        times.push_back(fs::last_write_time(clip));
    }
    // The long clip lasts over two minutes and stays small.
    EXPECT_GE(Duration(library / "长河落日.mp4"), 120.0);
    EXPECT_LT(fs::file_size(library / "长河落日.mp4"), 8u << 20);
    EXPECT_TRUE(fs::exists(library / "功夫熊猫全集" / "第一集.srt"));
    EXPECT_TRUE(fs::exists(library / "大闹天宫.srt"));
    EXPECT_TRUE(fs::exists(library / "西游记全集" / "第01集.srt"));

    // A second run keeps what is there.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(fs::last_write_time(clips[i]), times[i]) << clips[i];
    }

    ServiceLauncher::Options options;
    options.library = library;
    ServiceLauncher service(options);
    HttpReply found = Get(service.Port8080(),
                          "/zazaderazud/zazaderazudSeach?name=" + Encode("功夫熊猫") + "&page=1");
    EXPECT_EQ(Parse(found.body)["data"].size(), 2u) << found.body;
    HttpReply episodes = Get(service.Port8080(),
                             "/zazaderazud/zazaderazudSeach?name=" + Encode("西游记") + "&page=1");
    EXPECT_EQ(Parse(episodes.body)["data"].size(), 8u) << episodes.body;
    HttpReply all = Get(service.Port8080(), "/zazaderazud/zazaderazudSeach?name=&page=1");
    EXPECT_EQ(Parse(all.body)["data"].size(), 14u) << all.body;

    // The demo catalogue made from this service's database: 45 films, each
    // naming a file of a library torrent.
    const fs::path catalogue = home.root() / "catalogue.tsv";
    const std::string make = "'" + (SourceDir() / "scripts" / "demo-catalogue").string() + "' '" +
                             (service.DataDir() / "service.db").string() + "' > '" +
                             catalogue.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::istringstream lines(ReadFileBytes(catalogue));
    std::string line;
    int films = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        ++films;
        std::vector<std::string> fields = service::SplitFields(line, '\t');
        ASSERT_EQ(fields.size(), 6u) << line;
        Json::Value listing = Parse(Get(service.Port(), "/jx.php?hash=" + fields[4]).body);
        EXPECT_GT(listing["record_num"].asInt(), std::stoi(fields[5])) << line;
    }
    EXPECT_EQ(films, 45);

    // Imported beside the library, the search lists three pages.
    service.Stop();
    options.extraArguments = {"--import-catalogue", catalogue.string()};
    ServiceLauncher withCatalogue(options);
    const std::size_t pages[] = {20, 20, 19, 0};
    for (std::size_t page = 1; page <= std::size(pages); ++page) {
        HttpReply reply = Get(withCatalogue.Port8080(),
                              "/zazaderazud/zazaderazudSeach?name=&page=" + std::to_string(page));
        EXPECT_EQ(Parse(reply.body)["data"].size(), pages[page - 1]) << "page " << page;
    }
}

}  // namespace
}  // namespace zunvo::test

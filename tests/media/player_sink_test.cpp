// The sink's dispatch of engine events to the host's handlers, and the small
// text helpers of the player host.
#include <gtest/gtest.h>

#include "media/my_player.h"

namespace zunvo::media {
namespace {

// Handler that writes each call it receives as text. A case can then compare the exact call and
// its arguments, or see that nothing was called.
class CallLog : public CPlayerEventHandler {
public:
    void OnWindowMessage(std::int32_t m, std::int32_t w, std::int32_t l) override {
        Add("window " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
    }
    void OnStateChanged(std::int32_t o, std::int32_t n) override {
        Add("state " + std::to_string(o) + " " + std::to_string(n));
    }
    void OnOpened() override { Add("opened"); }
    void OnEvent4(std::int32_t v) override { Add("event4 " + std::to_string(v)); }
    void OnBufferProgress(std::int32_t p) override { Add("buffer " + std::to_string(p)); }
    void OnEvent6() override { Add("event6"); }
    void OnCodecMissing(const std::string& t) override { Add("codec " + t); }
    std::string calls;

private:
    // Calls are joined with ';', so two calls where one was expected would show up in the compared
    // text.
    void Add(const std::string& call) { calls += (calls.empty() ? "" : ";") + call; }
};

struct SinkCase {
    std::int32_t id;
    std::vector<EngineEventArg> args;
    const char* expected;  // "" = ignored
};

// Per this table, each event id needs arguments of a set count and type: id 1 takes three
// integers, 2 takes two integers, 3 and 6 take none, 4 and 5 take one integer, and 7 takes one
// string. The rows with a wrong count or type, and ids 0, 8 and -1, call nothing. The first row's
// lParam is (20 << 16) | 10 = 1310730.
TEST(CPlayerSink, DispatchesEventsWithTheirArgumentsAndIgnoresMismatches) {
    using Args = std::vector<EngineEventArg>;
    const SinkCase cases[] = {
        {1, Args{0x200, 1, (20 << 16) | 10}, "window 512 1 1310730"},
        {1, Args{0x203, 0}, ""},
        {1, Args{0x203, 0, std::string("x")}, ""},
        {2, Args{5, 0}, "state 5 0"},
        {2, Args{5}, ""},
        {3, Args{}, "opened"},
        {3, Args{1}, ""},
        {4, Args{7}, "event4 7"},
        {5, Args{42}, "buffer 42"},
        {5, Args{}, ""},
        {5, Args{std::string("42")}, ""},
        {6, Args{}, "event6"},
        {7, Args{std::string("/opt/zunvo/codecs/hevc")}, "codec /opt/zunvo/codecs/hevc"},
        {7, Args{3}, ""},
        {0, Args{}, ""},
        {8, Args{1}, ""},
        {-1, Args{}, ""},
    };
    for (const auto& c : cases) {
        CallLog log;
        // A new log and sink are made for each case, so a handler set for one case cannot record
        // another case's event.
        CPlayerSink sink;
        sink.SetHandler(&log);
        sink.Invoke(c.id, c.args);
        EXPECT_EQ(log.calls, c.expected) << "event " << c.id << " with " << c.args.size();
    }
}

// An Invoke with no handler set is dropped. SetHandler(nullptr) detaches a handler that was set
// before.
TEST(CPlayerSink, WithoutAHandlerDropsEvents) {
    CPlayerSink sink;
    sink.Invoke(3, {});  // must not crash
    CallLog log;
    sink.SetHandler(&log);
    sink.SetHandler(nullptr);
    sink.Invoke(3, {});
    EXPECT_EQ(log.calls, "");
}

// ExtensionOf takes everything from the last dot, even across a directory separator as in
// /dir.d/file, and keeps the case. The table expects "" for "." and "..", but "." for "ends.".
TEST(PlayerHostText, ExtensionIsTheTextFromTheLastDot) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/films/a.torrent", ".torrent"},
        {"/films/A.TORRENT", ".TORRENT"},
        {"/films/a.b.mkv", ".mkv"},
        {"/films/noext", ""},
        {".", ""},
        {"..", ""},
        {"/films/.torrent", ".torrent"},
        {"/dir.d/file", ".d/file"},
        {"ends.", "."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
    }
}

// FileNamePart is the text after the last '/', and is empty for a trailing slash.
// CodecMissingMessage names the path's folder, cut at the last '/' or '\\', and uses the whole
// text as the folder when there is no separator.
TEST(PlayerHostText, FileNameAndCodecMessage) {
    EXPECT_EQ(FileNamePart("/home/u/影片/第一集.mp4"), "第一集.mp4");
    EXPECT_EQ(FileNamePart("plain.mp4"), "plain.mp4");
    EXPECT_EQ(FileNamePart("/trailing/"), "");
    EXPECT_EQ(CodecMissingMessage("/opt/z/codecs/hevc"),
              "缺少解码器 /opt/z/codecs/hevc, 下载后解压放在/opt/z/codecs文件夹下。");
    EXPECT_EQ(CodecMissingMessage("C:\\z\\codecs\\hevc.dll"),
              "缺少解码器 C:\\z\\codecs\\hevc.dll, 下载后解压放在C:\\z\\codecs文件夹下。");
    EXPECT_EQ(CodecMissingMessage("hevc"), "缺少解码器 hevc, 下载后解压放在hevc文件夹下。");
}

}  // namespace
}  // namespace zunvo::media

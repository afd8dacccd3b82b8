// The player host with the real engine module (headless) and a recording
// main window: what each way of opening posts, what engine events become, and
// a client that keeps working when the engine module is missing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <optional>
#include <thread>

#include "engine_harness.h"
#include "media/my_player.h"
#include "platform/client_messages.h"
#include "platform/messages.h"
#include "support/http_test_server.h"
#include "support/media_generator.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::media {
namespace {

using namespace std::chrono_literals;
using platform::HWND;
using test::PumpUntil;
using test::ScopedTestHome;

// One delivered message as the recording window saw it. text stays empty for every message except
// a UM_RESOLVED whose wParam is non-zero.
struct Message {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    std::string text;  // UM_RESOLVED: the path handed in wParam
};

class RecordingWindow : public platform::MessageTarget {
public:
    RecordingWindow() : handle_(platform::RegisterWindow(this)) {}
    ~RecordingWindow() override { platform::UnregisterWindow(handle_); }
    HWND handle() const { return handle_; }

    // Records every message and returns 0 for each of them.
    platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override {
        Message record{message, wParam, lParam, {}};
        if (message == platform::UM_RESOLVED && wParam != 0) {
            // The path arrives as a pointer to NUL-terminated text. It is copied into the record
            // while the message is handled, so later checks compare the characters rather than the
            // pointer value.
            record.text = reinterpret_cast<const char*>(wParam);
        }
        messages.push_back(record);
        return 0;
    }
    int Count(platform::UINT message) const {
        return static_cast<int>(
            std::count_if(messages.begin(), messages.end(),
                          [message](const Message& m) { return m.message == message; }));
    }
    // Pumps events through PumpUntil until at least one message of this kind has been recorded.
    // Returns false when the timeout, 10 s by default, passes first.
    bool WaitFor(platform::UINT message, std::chrono::milliseconds timeout = 10s) const {
        return PumpUntil([&] { return Count(message) > 0; }, timeout);
    }
    std::vector<Message> messages;

private:
    HWND handle_;
};

// Caption and text of one message box the host asked to show, captured in place of a real dialog.
struct Shown {
    std::string caption;
    std::string text;
};

// A host on the build's engine, showing message boxes into a list.
struct HostUnderTest {
    // Declared before player, so the window and its handle already exist when the constructor
    // passes that handle to Init.
    RecordingWindow window;
    CMyPlayer player;
    std::vector<Shown> boxes;
    // Init gets no video surface, so the host runs headless. Create is left to each test so its
    // return value can be checked. A module path can be passed in to point the host at a broken
    // engine.
    explicit HostUnderTest(const std::string& modulePath = test::EngineModulePath()) {
        // The lambda captures this, so every box the player shows lands in this object's boxes
        // list.
        player.SetMessageBox([this](QWidget*, const std::string& caption, const std::string& text) {
            boxes.push_back({caption, text});
        });
        player.SetEngineModulePath(modulePath);
        player.Init(window.handle(), nullptr);
    }
};

// Generates a 2-second 160x120 clip. Tests that check duration expect about 2000 ms from it.
std::filesystem::path ShortClip() {
    test::ClipSpec spec;
    spec.seconds = 2;
    spec.width = 160;
    spec.height = 120;
    return test::GenerateClip(spec);
}

// Copying the clip to a name with non-ASCII characters checks two things: title must be the bare
// file name byte for byte, and UM_RESOLVED must carry the full path unchanged.
TEST(CMyPlayerOpen, LocalFilePlaysToTheEndAndIsRecorded) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    auto clip = home.root() / "第一集.mp4";
    std::filesystem::copy_file(ShortClip(), clip);
    ASSERT_TRUE(host.player.Open(clip.string()));
    EXPECT_TRUE(host.player.openedFlag);
    EXPECT_FALSE(host.player.streamFlag);
    EXPECT_EQ(host.player.title, "第一集.mp4");
    // A local open is recorded in the player's config as kConfigLocalOpen set to 1.
    EXPECT_EQ(host.player.GetConfigInt(kConfigLocalOpen), 1);
    // UM_RESOLVED is sent during the open, with the path.
    ASSERT_EQ(host.window.Count(platform::UM_RESOLVED), 1);
    // Because UM_RESOLVED is sent inside Open, it is the first record. Its lParam is 0 for a local
    // file.
    EXPECT_EQ(host.window.messages.front().text, clip.string());
    EXPECT_EQ(host.window.messages.front().lParam, 0);

    ASSERT_TRUE(host.window.WaitFor(platform::UM_MEDIAOPENED));
    // The duration is in milliseconds and may be 100 ms either side of the clip's 2000.
    EXPECT_NEAR(host.player.duration, 2000, 100);
    ASSERT_TRUE(host.window.WaitFor(platform::UM_PLAYBACKENDED));
    EXPECT_EQ(host.window.Count(platform::UM_TRYOTHERLINK), 0);
    EXPECT_TRUE(host.boxes.empty());
}

// Open only starts playback, so it still returns true for a corrupt file. The failure arrives
// later as UM_TRYOTHERLINK, with neither an opened nor an ended message.
TEST(CMyPlayerOpen, UnplayableFileAsksForAnotherLink) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    ASSERT_TRUE(host.player.Open(test::CorruptMediaFile().string()));
    ASSERT_TRUE(host.window.WaitFor(platform::UM_TRYOTHERLINK));
    EXPECT_EQ(host.window.Count(platform::UM_PLAYBACKENDED), 0);
    EXPECT_EQ(host.window.Count(platform::UM_MEDIAOPENED), 0);
}

TEST(CMyPlayerOpen, ClosingWhilePlayingPostsNothing) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    ASSERT_TRUE(host.player.Open(ShortClip().string()));
    ASSERT_TRUE(host.window.WaitFor(platform::UM_MEDIAOPENED));
    // Close is issued only once the engine reports playing. The check therefore covers stopping a
    // running playback, not one that is still opening.
    ASSERT_TRUE(PumpUntil([&] { return host.player.GetState() == kEngineStatePlaying; }, 5s));
    ASSERT_TRUE(host.player.Close());
    test::PumpFor(2500ms);  // past the clip's natural end
    EXPECT_EQ(host.player.GetState(), kEngineStateStopped);
    EXPECT_EQ(host.window.Count(platform::UM_PLAYBACKENDED), 0);
    EXPECT_EQ(host.window.Count(platform::UM_TRYOTHERLINK), 0);
}

// Only a name ending in exactly lower-case ".torrent" counts as a torrent. Upper or mixed case, no
// dot at all, or another extension after it all take the media path, giving one UM_RESOLVED and no
// UM_PARSINGTORRENT.
TEST(CMyPlayerOpen, NamesThatAreNotExactlyDotTorrentAreMedia) {
    ScopedTestHome home;
    for (const char* name :
         {"CLIP.TORRENT", "clip.Torrent", "clipwithoutdot", "clip.torrent.mp4"}) {
        // A fresh host is built for each name, so message counts never carry over from the
        // previous name.
        HostUnderTest host;
        ASSERT_EQ(host.player.Create(), 1);
        auto path = home.root() / name;
        std::filesystem::copy_file(ShortClip(), path);
        ASSERT_TRUE(host.player.Open(path.string())) << name;
        EXPECT_EQ(host.window.Count(platform::UM_PARSINGTORRENT), 0) << name;
        ASSERT_EQ(host.window.Count(platform::UM_RESOLVED), 1) << name;
        EXPECT_TRUE(host.window.WaitFor(platform::UM_MEDIAOPENED)) << name;
    }
}

// A path that does not exist fails inside Open itself. Open returns false, nothing is posted
// within 300 ms, and openedFlag stays unset.
TEST(CMyPlayerOpen, AMissingFileReportsFalseAndPostsNothing) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    EXPECT_FALSE(host.player.Open((home.root() / "gone.mp4").string()));
    test::PumpFor(300ms);
    EXPECT_TRUE(host.window.messages.empty());
    EXPECT_FALSE(host.player.openedFlag);
}

// PlayStream runs on a separate thread while the main thread keeps pumping events, until the
// worker stores its result.
TEST(CMyPlayerStream, PlayStreamFromAWorkerSetsCookieAndOpens) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    test::HttpTestServer server;
    server.serveFile("/s.mp4", ShortClip(), test::ServeOptions::Cookie("FTN5K=0f0f0f0f"));
    // -1 marks that no result has been stored yet; PumpUntil waits for any other value.
    std::atomic<EngineResult> result{-1};
    std::thread worker(
        [&] { result = host.player.PlayStream("FTN5K=0f0f0f0f", server.url("/s.mp4")); });
    ASSERT_TRUE(PumpUntil([&] { return result.load() != -1; }, 5s));
    worker.join();
    EXPECT_EQ(result.load(), kEngineOk);
    EXPECT_TRUE(host.player.streamFlag);
    EXPECT_TRUE(host.player.openedFlag);
    EXPECT_EQ(host.player.GetConfigInt(kConfigServiceStream), 1);
    std::string cookie;
    // The cookie given to PlayStream is read back directly from the engine's config under
    // kConfigStreamCookie.
    host.player.engine()->GetConfig(kConfigStreamCookie, &cookie);
    EXPECT_EQ(cookie, "FTN5K=0f0f0f0f");
    ASSERT_TRUE(host.window.WaitFor(platform::UM_MEDIAOPENED));
    ASSERT_TRUE(host.window.WaitFor(platform::UM_PLAYBACKENDED));
    // After the clip plays to its end, the engine reports more than zero bytes received. This
    // shows the data came over HTTP from the test server.
    EXPECT_GT(host.player.GetConfigInt(kConfigBytesReceived), 0);
}

// Engine window messages are fed straight to the handler, without calling Create. Each row gives
// the engine's code, its wParam and lParam, and what the main window should receive. In the first
// row lParam is (30 << 16) | 40 = 1966120, and it is passed through unchanged with the mouse move.
// The button-down and full-screen rows post zeros, and codes 0x202 and 0x204 post nothing.
TEST(CMyPlayerEvents, WindowMessagesBecomeMainWindowMessages) {
    ScopedTestHome home;
    HostUnderTest host;
    const struct {
        std::int32_t message, wParam, lParam;
        platform::UINT posted;  // 0: nothing
        platform::WPARAM postedW;
        platform::LPARAM postedL;
    } cases[] = {
        {0x200, 1, (30 << 16) | 40, platform::WM_MOUSEMOVE, 1, (30 << 16) | 40},
        {0x201, 1, (30 << 16) | 40, platform::WM_LBUTTONDOWN, 0, 0},
        {0x203, 1, (30 << 16) | 40, platform::UM_TOGGLEFULLSCREEN, 0, 0},
        {0x202, 0, 0, 0, 0, 0},
        {0x204, 2, 5, 0, 0, 0},
    };
    // messages is cleared before each row, then events are pumped for 50 ms so the posted message
    // is delivered before it is checked.
    for (const auto& c : cases) {
        host.window.messages.clear();
        host.player.OnWindowMessage(c.message, c.wParam, c.lParam);
        test::PumpFor(50ms);
        if (c.posted == 0) {
            EXPECT_TRUE(host.window.messages.empty()) << c.message;
            continue;
        }
        ASSERT_EQ(host.window.messages.size(), 1u) << c.message;
        EXPECT_EQ(host.window.messages[0].message, c.posted);
        EXPECT_EQ(host.window.messages[0].wParam, c.postedW);
        EXPECT_EQ(host.window.messages[0].lParam, c.postedL);
    }
    host.window.messages.clear();
    // Buffer progress is forwarded as UM_BUFFERING with the percentage in wParam, here 37.
    host.player.OnBufferProgress(37);
    test::PumpFor(50ms);
    ASSERT_EQ(host.window.messages.size(), 1u);
    EXPECT_EQ(host.window.messages[0].message, platform::UM_BUFFERING);
    EXPECT_EQ(host.window.messages[0].wParam, 37u);
}

// The missing-codec handler shows one box whose text names the codec path and its parent folder.
// It then switches the codec prompt setting from "1" to "0".
TEST(CMyPlayerEvents, MissingCodecShowsWhereItGoesAndTurnsThePromptOff) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    host.player.SetConfigText(kConfigCodecPrompt, "1");
    host.player.OnCodecMissing("/opt/zunvo/codecs/hevc");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "DuruzeDedove");
    EXPECT_EQ(host.boxes[0].text,
              "缺少解码器 /opt/zunvo/codecs/hevc, 下载后解压放在/opt/zunvo/codecs文件夹下。");
    std::string prompt;
    host.player.engine()->GetConfig(kConfigCodecPrompt, &prompt);
    // The setting is read from the engine config directly, to show the switch was written through
    // to the engine.
    EXPECT_EQ(prompt, "0");
}

// A file needing an unknown codec gets both outcomes: the codec box is shown, and the open still
// fails with UM_TRYOTHERLINK.
TEST(CMyPlayerEvents, AFileWithAnUnknownCodecShowsTheCodecMessageAndFails) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    ASSERT_TRUE(host.player.Open(test::UnknownCodecFile().string()));
    ASSERT_TRUE(host.window.WaitFor(platform::UM_TRYOTHERLINK));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "DuruzeDedove");
    // rfind starting at position 0 can only match at the start, so this checks that the box text
    // begins with the codec message prefix.
    EXPECT_EQ(host.boxes[0].text.rfind("缺少解码器 ", 0), 0u);
    EXPECT_EQ(host.player.GetConfigInt(kConfigCodecPrompt), 0);
}

// With a video surface, Create places one hidden host widget directly inside the surface, holding
// one engine video widget. FitToVideoSurface then shows the host and sizes both widgets to the
// surface's full rectangle.
TEST(CMyPlayerSurface, TheHostWindowFollowsTheVideoSurface) {
    ScopedTestHome home;
    RecordingWindow window;
    QWidget surface;
    surface.resize(640, 360);
    surface.show();
    CMyPlayer player;
    player.SetEngineModulePath(test::EngineModulePath());
    player.Init(window.handle(), &surface);
    ASSERT_EQ(player.Create(), 1);
    // Created hidden inside the surface, holding the engine's video widget.
    auto hosts = surface.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(hosts.size(), 1);
    QWidget* host = hosts.front();
    EXPECT_FALSE(host->isVisible());
    auto videos = host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(videos.size(), 1);

    // Both growing and shrinking are checked. After each fit and a 50 ms pump, both widgets must
    // cover the surface exactly from (0, 0).
    for (QSize size : {QSize(640, 360), QSize(1024, 576), QSize(320, 240)}) {
        surface.resize(size);
        player.FitToVideoSurface(&surface);
        test::PumpFor(50ms);
        EXPECT_TRUE(host->isVisible());
        EXPECT_EQ(host->geometry(), QRect(QPoint(0, 0), size));
        EXPECT_EQ(videos.front()->geometry(), QRect(QPoint(0, 0), size));
    }
    // Without a host window (headless) there is nothing to fit.
    CMyPlayer headless;
    headless.SetEngineModulePath(test::EngineModulePath());
    headless.Init(window.handle(), nullptr);
    ASSERT_EQ(headless.Create(), 1);
    headless.FitToVideoSurface(&surface);
    // The headless player adds no widget of its own, so the surface still holds only the first
    // player's host.
    EXPECT_EQ(surface.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

// GetConfigInt and GetConfigInt64 read the leading digits of the stored text. Leading spaces are
// skipped, text after the digits is ignored, and text with no digits gives 0. The 32-bit read
// keeps only the low 32 bits: 4294967297 is 2^32 + 1 and reads as 1, and 5000000000 minus
// 4294967296 leaves 705032704.
TEST(CMyPlayerConfig, NumbersAreReadFromTheirLeadingDigits) {
    ScopedTestHome home;
    HostUnderTest host;
    ASSERT_EQ(host.player.Create(), 1);
    const struct {
        const char* text;
        std::int32_t asInt;
        std::int64_t asInt64;
    } cases[] = {
        {"0", 0, 0},
        {"1", 1, 1},
        {"-7", -7, -7},
        {"12abc", 12, 12},
        {"  42", 42, 42},
        {"abc", 0, 0},
        {"", 0, 0},
        {"4294967297", 1, 4294967297LL},
        {"5000000000", 705032704, 5000000000LL},
    };
    for (const auto& c : cases) {
        host.player.SetConfigText(kConfigCodecPrompt, c.text);
        EXPECT_EQ(host.player.GetConfigInt(kConfigCodecPrompt), c.asInt) << c.text;
        EXPECT_EQ(host.player.GetConfigInt64(kConfigCodecPrompt), c.asInt64) << c.text;
    }
}

// Each parameter names one way the engine module can be unusable. Every one must leave Create at 0
// while the player still answers calls.
class CMyPlayerWithoutEngine : public testing::TestWithParam<const char*> {};

TEST_P(CMyPlayerWithoutEngine, CreateFailsAndTheClientKeepsWorking) {
    ScopedTestHome home;
    std::string kind = GetParam();
    // For "missing", nothing is ever written at this path, so no module file exists there.
    auto module = home.root() / "bin" / kEngineModuleFileName;
    // The module is there but the playback library it loads is not.
    std::optional<test::ScopedEnv> noLibrary;
    if (kind == "no-libmpv") {
        module = test::EngineModulePath();
        noLibrary.emplace("ZUNVO_MPV_LIBRARY", "libmpv-not-installed.so.2");
    }
    // The file starts with the ELF magic bytes but the rest is plain text, so its header looks
    // loadable while its contents are not.
    if (kind == "not-a-module") {
        test::WriteFileBytes(module,
                             "\x7f"
                             "ELF but not really");
    } else if (kind == "other-library") {
        std::filesystem::create_directories(module.parent_path());
        // A real system shared library is copied under the module's file name.
        std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", module);
    }
    HostUnderTest host(module.string());
    // 0 is Create's failure result here, where the tests with a loaded engine get 1.
    EXPECT_EQ(host.player.Create(), 0);
    EXPECT_FALSE(host.player.HasEngine());
    // Engine calls are skipped.
    EXPECT_FALSE(host.player.Play());
    EXPECT_EQ(host.player.GetState(), kEngineStateStopped);
    EXPECT_EQ(host.player.GetConfigInt(kConfigEndReason), 0);
    host.player.SetConfigText(kConfigStreamCookie, "x");
    // Without an engine, PlayStream answers kEngineNotReady.
    EXPECT_EQ(host.player.PlayStream("FTN5K=1", "http://127.0.0.1:9/"), kEngineNotReady);
    // A dropped file shows the engine-missing message and is not recorded.
    auto clip = home.root() / "a.mp4";
    test::WriteFileBytes(clip, "x");
    // Open fails even though the file exists. The 100 ms pump then gives any posted message time
    // to arrive before the counts are checked.
    EXPECT_FALSE(host.player.Open(clip.string()));
    test::PumpFor(100ms);
    EXPECT_EQ(host.window.Count(platform::UM_RESOLVED), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "DuruzeDedove");
    EXPECT_EQ(host.boxes[0].text.rfind("请先下载APlayer SDK，并将其放解压放在", 0), 0u);
    EXPECT_NE(host.boxes[0].text.find("文件夹下。下载地址："), std::string::npos);
}

// The name generator strips '-' from each parameter, because test names may hold only letters,
// digits and underscores. This gives names such as notamodule and nolibmpv.
INSTANTIATE_TEST_SUITE_P(Modules, CMyPlayerWithoutEngine,
                         testing::Values("missing", "not-a-module", "other-library", "no-libmpv"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace zunvo::media

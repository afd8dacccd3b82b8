// A person playing with the real client under a private X server, against the
// reference service, logged in with the stored login of a VIP account: a
// magnet typed into the address box, a many-file torrent in the history tree
// across a restart and replayed from it, a link handed over by a second start
// and one the client was started with, a dropped file and one chosen in the
// open dialog. What the person sees is checked on screenshots and in the
// client's own log of its time label, title and tree.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/http_client.h"
#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "real_client.h"
#include "support/desktop_driver.h"
#include "support/media_generator.h"
#include "support/scoped_env.h"
#include "support/screen_compare.h"
#include "support/service_launcher.h"
#include "support/stored_login.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "xdnd_drop.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kServiceHost = "api.e2e.test";
constexpr const char* kVipName = "影迷";
constexpr const char* kPassword = "zunvo";
// Series files in the many-file torrent, in the torrent's (byte) order.
const std::vector<std::string> kEpisodes = {"第1集.mp4", "第2集.mp4", "第3集.mp4", "第4集.mp4",
                                            "第5集.mp4"};

class PlayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.Ok()) << xvfb_.Error();
        // The library: a two-minute clip and a series folder.
        ClipSpec twoMinutes;
        twoMinutes.seconds = 120;
        ClipSpec episode;
        episode.seconds = 20;
        library_ = home_.root() / "library";
        fs::create_directories(library_ / "合集");
        fs::copy_file(GenerateClip(twoMinutes), library_ / "两分钟 演示.mp4");
        for (const std::string& name : kEpisodes) {
            fs::copy_file(GenerateClip(episode), library_ / "合集" / name);
        }
        localClip_ = home_.root() / "local-clip.mp4";
        fs::copy_file(GenerateClip(episode), localClip_);

        service_ = std::make_unique<ServiceLauncher>(ServiceLauncher::Options{
            library_, {"--add-user", std::string(kVipName) + ":" + kPassword + ":1:1"}, 120});
        connectTo_ = std::string(kServiceHost) +
                     ":80:127.0.0.1:" + std::to_string(service_->Port()) + "," + kServiceHost +
                     ":8080:127.0.0.1:" + std::to_string(service_->Port8080());
        env_.emplace("ZUNVO_CONNECT_TO", connectTo_);
        StoreVipLogin();
        clipHash_ = TorrentHashOf("两分钟");
        seriesHash_ = TorrentHashOf("合集");
        ASSERT_EQ(clipHash_.size(), 40u);
        ASSERT_EQ(seriesHash_.size(), 40u);
    }
    void TearDown() override { StopClient(); }

    // The demo VIP's login as the client stores it after logging in once.
    void StoreVipLogin() {
        ASSERT_FALSE(
            StoreLogin("http://" + std::string(kServiceHost) + ":8080", kVipName, kPassword)
                .empty());
        // Closing the window quits, so a restart finds no earlier instance.
        pf::WritePrivateProfileString("Config", "bColse", "1", pf::SettingsPath());
    }

    // The torrent of a library film, as the catalogue lists it.
    std::string TorrentHashOf(const std::string& name) {
        std::string found;
        HttpGet("http://" + std::string(kServiceHost) + ":8080/zazaderazud/zazaderazudSeach?name=" +
                    pf::PercentEncodeValue(name) + "&page=1",
                found);
        static const QRegularExpression hash(
            QStringLiteral("\"torrent_hash\"\\s*:\\s*\"(\\w{40})\""));
        return hash.match(QString::fromStdString(found)).captured(1).toStdString();
    }

    QProcessEnvironment ClientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ZUNVO_CONNECT_TO", QString::fromStdString(connectTo_));
        env.insert("ZUNVO_SERVICE_HOST", kServiceHost);
        // The play panel and the playlist log what they show.
        env.insert("QT_LOGGING_RULES",
                   "zunvo.mainwnd.playpanel.debug=true;zunvo.mainwnd.playlist.debug=true");
        return env;
    }

    void StartClient(const QStringList& arguments = {}) {
        StopClient();
        logFile_ = home_.root() / ("client-" + std::to_string(++starts_) + ".log");
        client_ = std::make_unique<QProcess>();
        ASSERT_TRUE(StartRealClient(*client_, logFile_, ClientEnvironment(), arguments, window_));
    }
    void StopClient() { StopRealClient(client_.get()); }

    std::string Log() const { return ReadFileBytes(logFile_); }
    // Waits for `text` in the log past byte `from`.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit,
                    std::size_t from = 0) const {
        return WaitForText(logFile_, text, limit, from);
    }
    Geometry WindowGeometry() const { return GeometryOf(window_).value_or(Geometry{}); }
    // A click at a point of the window (window coordinates).
    void ClickAt(int x, int y, int repeat = 1) {
        const Geometry g = WindowGeometry();
        ::zunvo::test::ClickAt(g.x + x, g.y + y, 1, repeat);
    }
    void TypeIntoAddressBox(const std::string& text) {
        ::zunvo::test::TypeIntoAddressBox(window_, text);
    }
    std::string Magnet(const std::string& hash) const {
        return "magnet:?xt=urn:btih:" + hash + "&dn=demo";
    }

    void ExpectPlaying(const std::string& title, const std::string& duration, std::size_t from,
                       const std::string& shotName) {
        ::zunvo::test::ExpectPlaying(logFile_, window_, title, duration, from, shotName);
    }

    ScopedTestHome home_;
    XvfbDisplay xvfb_{1280, 800};
    fs::path library_;
    fs::path localClip_;
    std::unique_ptr<ServiceLauncher> service_;
    std::string connectTo_;
    std::optional<ScopedEnv> env_;
    std::string clipHash_;
    std::string seriesHash_;
    std::unique_ptr<QProcess> client_;
    fs::path logFile_;
    int starts_ = 0;
    unsigned long window_ = 0;
};

TEST_F(PlayEndToEnd, AMagnetTypedIntoTheAddressBoxPlays) {
    StartClient();
    TypeIntoAddressBox(Magnet(clipHash_));
    ExpectPlaying("演示.mp4", "00:02:00", 0, "play-e2e-typed-magnet");
}

TEST_F(PlayEndToEnd, AManyFileTorrentIsListedKeptAcrossARestartAndReplayedFromTheTree) {
    StartClient();
    TypeIntoAddressBox(Magnet(seriesHash_));
    for (std::size_t i = 0; i < kEpisodes.size(); ++i) {
        EXPECT_TRUE(WaitForLog("node " + std::to_string(i + 1) + " " + kEpisodes[i] + "\n", 20s))
            << Log();
    }
    ExpectPlaying("第1集.mp4", "00:00:20", 0, "play-e2e-series");

    StopClient();
    StartClient();
    for (std::size_t i = 0; i < kEpisodes.size(); ++i) {
        EXPECT_TRUE(WaitForLog("node " + std::to_string(i + 1) + " " + kEpisodes[i] + "\n", 10s))
            << "after the restart:\n"
            << Log();
    }
    // Show the playlist, then double-click the third episode's node.
    const Geometry g = WindowGeometry();
    ClickAt(30, g.height - 30);  // btnPlaylistShow
    std::this_thread::sleep_for(500ms);
    SaveScreenshot("play-e2e-history-tree");
    const std::size_t before = Log().size();
    // Caption 40, header node 40, then 22 pixels a node.
    ClickAt(g.width - 200, 40 + 40 + 22 * 2 + 11, 2);
    ExpectPlaying("第3集.mp4", "00:00:20", before, "play-e2e-replayed");
}

TEST_F(PlayEndToEnd, ASecondStartHandsItsMagnetToTheRunningClient) {
    StartClient();
    const std::size_t before = Log().size();
    QProcess second;
    second.setProgram(QString::fromUtf8(ZUNVO_TEST_CLIENT));
    second.setArguments({QString::fromStdString(Magnet(clipHash_))});
    second.setProcessEnvironment(ClientEnvironment());
    second.start();
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    ExpectPlaying("演示.mp4", "00:02:00", before, "play-e2e-handed-over");
}

TEST_F(PlayEndToEnd, TheClientStartedWithAMagnetPlaysIt) {
    StartClient({QString::fromStdString(Magnet(clipHash_))});
    ExpectPlaying("演示.mp4", "00:02:00", 0, "play-e2e-started-with-magnet");
}

TEST_F(PlayEndToEnd, AClipDroppedOnTheWindowPlays) {
    StartClient();
    const Geometry g = WindowGeometry();
    const std::string refused =
        DropFilesOnWindow(window_, g.x + g.width / 2, g.y + g.height / 2, {localClip_.string()});
    ASSERT_EQ(refused, "");
    ExpectPlaying("local-clip.mp4", "00:00:20", 0, "play-e2e-dropped");
}

TEST_F(PlayEndToEnd, AClipChosenInTheOpenDialogPlays) {
    StartClient();
    const Geometry g = WindowGeometry();
    ClickAt(g.width - 72, g.height - 30);  // btnOpenMini in the control bar
    const std::string dialog = ShellOutput(
        "xdotool search --sync --onlyvisible --name '选择媒体文件' 2>/dev/null | head -1");
    ASSERT_FALSE(dialog.empty()) << "the media dialog did not open";
    SaveScreenshot("play-e2e-open-dialog");
    // The name box has the focus, as for a person typing the file's name.
    ShellOutput("xdotool type --delay 4 '" + localClip_.string() + "'");
    ShellOutput("xdotool key Return");
    ExpectPlaying("local-clip.mp4", "00:00:20", 0, "play-e2e-dialog");
}

}  // namespace
}  // namespace zunvo::test

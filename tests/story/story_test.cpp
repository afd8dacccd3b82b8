// A person's evening with the real client, on a private X server and session
// bus, against the reference service serving the demo library and the demo
// catalogue. Logged in as the demo VIP from the stored login, the person plays
// a film from its magnet link, goes full screen with the play panel's button
// and back with a double click, pauses, seeks and plays on with the desktop's
// media controls (MPRIS), quits, and starts the client again: playing the
// film again continues where it was left, and so does a double click on its
// node in the history tree after another start. Then the person searches the
// catalogue, plays a film from its row, downloads it from the row's menu,
// makes the client the magnet link handler in the settings window, opens the
// film library on the service's demo film site and plays a magnet chosen
// there, and after a last restart finds the history, the finished download
// and the setting. The UI thread's stalls are logged throughout; the longest,
// and the longest from the film library's first showing (the web engine's
// start), are printed.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/cpp_sqlite3_db.h"
#include "library/cpp_sqlite3_query.h"
#include "online/http_client.h"
#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/desktop_driver.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/stored_login.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace zunvo::story {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kHost = "api.story.test";
constexpr const char* kUser = "影迷";
constexpr const char* kPassword = "zunvo";
constexpr const char* kWindowClass = "zazaderazud";

using test::RunProgram;

std::string QueryValue(const fs::path& database, const std::string& sql) {
    zunvo::CppSQLite3DB db;
    db.OpenDatabase(database.string().c_str());
    zunvo::CppSQLite3Query query = db.ExecuteQuery(sql.c_str());
    const char* value = query.IsEnd() ? nullptr : query.ColumnText(0);
    return value ? value : "";
}

class StoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = test::BuildDir() / "test-media" / "demo-library";
        ASSERT_TRUE(RunProgram((test::SourceDir() / "scripts" / "make-demo-library").string(),
                               {QString::fromStdString(library_.string())}, 900s))
            << "scripts/make-demo-library failed (is ffmpeg installed?)";
        MakeCatalogue();
        ASSERT_FALSE(catalogue_.empty()) << "scripts/demo-catalogue failed (is sqlite3 installed?)";
        service_.emplace(test::ServiceLauncher::Options{
            library_,
            {"--import-catalogue", (home_.root() / "catalogue.tsv").string(), "--add-user",
             std::string(kUser) + ":" + kPassword + ":1:1"},
            300});
        host_.emplace("ZUNVO_SERVICE_HOST", kHost);
        connectTo_.emplace("ZUNVO_CONNECT_TO",
                           std::string(kHost) +
                               ":80:127.0.0.1:" + std::to_string(service_->Port()) + "," + kHost +
                               ":8080:127.0.0.1:" + std::to_string(service_->Port8080()));
        stallLog_ = home_.root() / "stalls.log";
        stallEnv_.emplace("ZUNVO_STALL_LOG", stallLog_.string());
        display_.emplace(1280, 800);
        ASSERT_TRUE(display_->Ok()) << display_->Error();
        displayEnv_.emplace("DISPLAY", display_->Display());
        platformEnv_.emplace("QT_QPA_PLATFORM", "xcb");

        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                   QString::fromStdString("--address=unix:path=" +
                                                          (home_.root() / "bus").string())});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        ASSERT_TRUE(bus_.waitForReadyRead(5000));
        const std::string address = QString::fromUtf8(bus_.readLine()).trimmed().toStdString();
        busEnv_.emplace("DBUS_SESSION_BUS_ADDRESS", address);
        connection_.emplace(
            QDBusConnection::connectToBus(QString::fromStdString(address), "story-desktop"));
        ASSERT_TRUE(connection_->isConnected());
        StoreLogin();
        // Closing the window quits, as the person set it up.
        pf::WritePrivateProfileString("Config", "bColse", "1", pf::SettingsPath());
    }
    void TearDown() override {
        StopClient();
        connection_.reset();
        QDBusConnection::disconnectFromBus("story-desktop");
        bus_.kill();
        bus_.waitForFinished(5000);
    }

    // The demo catalogue, as scripts/demo-catalogue makes it for a service
    // that has indexed the library: one film a line (name, size, add_time,
    // sha1, torrent_hash, index).
    void MakeCatalogue() {
        std::optional<std::string> demo;
        {
            test::ServiceLauncher indexer({library_, {}, 300});
            demo = RunProgram((test::SourceDir() / "scripts" / "demo-catalogue").string(),
                              {QString::fromStdString((indexer.DataDir() / "service.db").string())},
                              60s);
        }
        ASSERT_TRUE(demo);
        test::WriteFileBytes(home_.root() / "catalogue.tsv", *demo);
        std::istringstream lines(*demo);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) {
                fields.push_back(cell);
            }
            if (fields.size() == 6) {
                catalogue_.push_back(fields);
            }
        }
    }

    void StoreLogin() {
        ASSERT_FALSE(
            test::StoreLogin("http://" + std::string(kHost) + ":8080", kUser, kPassword).empty());
        // The film library opens on the service's demo film site.
        pf::WritePrivateProfileString("Config", "HomeUrl", FilmSite(), pf::SettingsPath());
    }

    void StartClient(const QStringList& arguments) {
        client_.setProgram(QString::fromStdString((test::ProgramDir() / "zunvo影音").string()));
        client_.setArguments(arguments);
        client_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client_.start();
        ASSERT_TRUE(client_.waitForStarted(5000));
        ASSERT_TRUE(test::PollUntil([] { return pf::FindWindow(kWindowClass); }, 30s, 50ms))
            << "the client's window never came";
        ASSERT_TRUE(test::PollUntil([&] { return Player().isValid(); }, 20s, 50ms))
            << "the client's player is not on the session bus";
    }
    void StopClient() {
        if (client_.state() == QProcess::NotRunning) {
            return;
        }
        pf::SendClose(kWindowClass);
        if (!client_.waitForFinished(15000)) {
            client_.kill();
            client_.waitForFinished(5000);
        }
    }

    std::string FilmSite() const { return service_->BaseUrl() + "/film-download/"; }

    // The stall log's text after its first `skip` lines, and how many lines it has.
    std::pair<std::string, std::size_t> StallLog(std::size_t skip = 0) {
        std::istringstream in(test::ReadFileBytes(stallLog_));
        std::string text;
        std::size_t number = 0;
        for (std::string line; std::getline(in, line); ++number) {
            if (number >= skip) {
                text += line + "\n";
            }
        }
        return {text, number};
    }

    QDBusInterface Player() {
        return QDBusInterface("org.mpris.MediaPlayer2.zunvo", "/org/mpris/MediaPlayer2",
                              "org.mpris.MediaPlayer2.Player", *connection_);
    }
    QVariant Property(const char* name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.zunvo", "/org/mpris/MediaPlayer2",
            "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.mpris.MediaPlayer2.Player") << QString(name);
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QString Status() { return Property("PlaybackStatus").toString(); }

    // xdotool on the test's display.
    std::string X(const std::string& arguments) {
        return test::ShellOutput("DISPLAY=" + display_->Display() + " xdotool " + arguments +
                                 " 2>&1");
    }
    // The client's visible windows, with their geometry.
    std::string VisibleWindows() {
        return X("search --onlyvisible --pid " + std::to_string(client_.processId()) +
                 " --name . getwindowgeometry %@");
    }
    bool HasVisibleWindow(const std::string& size) {
        return VisibleWindows().find("Geometry: " + size) != std::string::npos;
    }
    void Screenshot(const std::string& name) {
        const fs::path folder = test::BuildDir() / "screenshots";
        fs::create_directories(folder);
        test::ShellOutput("DISPLAY=" + display_->Display() + " import -window root '" +
                          (folder / (name + ".png")).string() + "' 2>/dev/null");
    }
    qlonglong PositionMs() { return Property("Position").toLongLong() / 1000; }
    bool WaitForStatus(const QString& status, std::chrono::milliseconds limit) {
        return test::PollUntil([&] { return Status() == status; }, limit, 100ms);
    }
    void Call(const char* method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.zunvo",
                                                           "/org/mpris/MediaPlayer2",
                                                           "org.mpris.MediaPlayer2.Player", method);
        call.setArguments(arguments);
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method << ": " << reply.errorMessage().toStdString();
    }

    test::ScopedTestHome home_;
    fs::path library_;
    fs::path stallLog_;
    std::optional<test::ServiceLauncher> service_;
    std::optional<test::ScopedEnv> host_;
    std::optional<test::ScopedEnv> connectTo_;
    std::optional<test::ScopedEnv> stallEnv_;
    std::optional<test::XvfbDisplay> display_;
    std::optional<test::ScopedEnv> displayEnv_;
    std::optional<test::ScopedEnv> platformEnv_;
    std::optional<test::ScopedEnv> busEnv_;
    QProcess bus_;
    std::optional<QDBusConnection> connection_;
    QProcess client_;
    std::vector<std::vector<std::string>> catalogue_;
};

TEST_F(StoryTest, PlaysResumesSearchesDownloadsSetsUpAndFindsItAllAfterARestart) {
    const std::string hash = QueryValue(
        service_->DataDir() / "service.db",
        "select torrent_hash from films where from_library = 1 order by size desc limit 1");
    ASSERT_EQ(hash.size(), 40u) << "the demo library has no film";  // its longest, 长河落日
    const std::string magnet = "magnet:?xt=urn:btih:" + hash;

    // Start, logged in from the stored login, with a magnet link.
    StartClient({QString::fromStdString(magnet)});
    ASSERT_TRUE(WaitForStatus("Playing", 60s)) << "the film never played";
    const QVariantMap metadata = qdbus_cast<QVariantMap>(Property("Metadata"));
    const qlonglong lengthMs = metadata.value("mpris:length").toLongLong() / 1000;
    ASSERT_GT(lengthMs, 20000) << "the demo film is too short for this story";
    EXPECT_FALSE(metadata.value("xesam:title").toString().isEmpty());

    // Full screen from the play panel's button (the window is centred at
    // 1000x640 on the 1280x800 screen; the button sits at its bottom right),
    // and back with a double click on the picture.
    ASSERT_TRUE(test::PollUntil([&] { return HasVisibleWindow("1000x640"); }, 10s, 100ms))
        << VisibleWindows();
    X("mousemove 1110 690 click 1");
    EXPECT_TRUE(test::PollUntil([&] { return HasVisibleWindow("1280x800"); }, 10s, 100ms))
        << "no full-screen window: " << VisibleWindows();
    Screenshot("story-fullscreen");
    X("mousemove 640 400 click --repeat 2 --delay 80 1");
    EXPECT_TRUE(test::PollUntil(
        [&] { return !HasVisibleWindow("1280x800") && HasVisibleWindow("1000x640"); }, 10s, 100ms))
        << "still full screen: " << VisibleWindows();
    Screenshot("story-back-from-fullscreen");

    // Pause with the media keys, seek to the middle, play on.
    Call("Pause");
    ASSERT_TRUE(WaitForStatus("Paused", 10s));
    const qlonglong middle = lengthMs / 2;
    Call("SetPosition",
         {QVariant::fromValue(metadata.value("mpris:trackid").value<QDBusObjectPath>()),
          QVariant::fromValue(middle * 1000)});
    EXPECT_TRUE(
        test::PollUntil([&] { return std::llabs(PositionMs() - middle) < 3000; }, 10s, 100ms))
        << "position " << PositionMs() << " after seeking to " << middle;
    Call("Play");
    ASSERT_TRUE(WaitForStatus("Playing", 10s));
    std::this_thread::sleep_for(1500ms);
    const qlonglong left = PositionMs();
    EXPECT_GE(left, middle);

    // Quit; the history and the position stay in the database.
    StopClient();
    ASSERT_EQ(client_.exitStatus(), QProcess::NormalExit);
    const fs::path database = pf::DatabasePath();
    EXPECT_NE(QueryValue(database, "select count(*) from tb_record where hash = '" + hash + "'"),
              "0")
        << "the film is not in the history";
    const std::string kept =
        QueryValue(database, "select position from tb_position where key like 'bt:" + hash + ":%'");
    ASSERT_FALSE(kept.empty()) << "no position was kept";
    EXPECT_NEAR(std::stoll(kept), left, 2000);

    // Start again and play the film again: it continues 5 s before.
    StartClient({QString::fromStdString(magnet)});
    ASSERT_TRUE(WaitForStatus("Playing", 60s));
    EXPECT_TRUE(
        test::PollUntil([&] { return PositionMs() >= std::stoll(kept) - 6000; }, 15s, 100ms))
        << "replay started at " << PositionMs() << " ms, left at " << kept;
    StopClient();
    const std::string keptAgain =
        QueryValue(database, "select position from tb_position where key like 'bt:" + hash + ":%'");
    ASSERT_FALSE(keptAgain.empty());

    // Start without a link and replay the film from the history tree: show
    // the playlist (bottom left of the play panel), double-click the film's
    // node (below the caption, 40, and the header node, 40). It continues.
    StartClient({});
    std::optional<test::Geometry> main = test::WaitForMainWindow(client_.processId(), 10s);
    ASSERT_TRUE(main) << VisibleWindows();
    test::ClickAt(main->x + 30, main->y + main->height - 30);
    std::this_thread::sleep_for(500ms);
    Screenshot("story-history-tree");
    test::ClickAt(main->x + main->width - 200, main->y + 40 + 40 + 11, 1, 2);
    ASSERT_TRUE(WaitForStatus("Playing", 60s)) << "the history node did not play";
    EXPECT_TRUE(
        test::PollUntil([&] { return PositionMs() >= std::stoll(keptAgain) - 6000; }, 15s, 100ms))
        << "replay from the tree started at " << PositionMs() << " ms, left at " << keptAgain;

    // Search the catalogue (一点即播, the fourth tab of the caption) for
    // another film and play it with a double click on its row.
    const auto film = std::find_if(catalogue_.begin(), catalogue_.end(),
                                   [&](const auto& fields) { return fields[4] != hash; });
    ASSERT_NE(film, catalogue_.end()) << "the demo catalogue has only one film";
    const std::string& name = (*film)[0];
    const std::string& filmHash = (*film)[4];
    const int catalogueTab = 14 + 22 + 8 + 86 + 12 + 60 + 60 + 96 + 42;
    test::ClickAt(main->x + catalogueTab, main->y + 20);
    std::this_thread::sleep_for(300ms);
    test::ClickAt(main->x + 200, main->y + 40 + 16 + 20);  // edit_search
    test::Key("ctrl+a BackSpace");
    test::Type(name);
    test::Key("Return");
    // Its row: below the search row (16 + 40 + 12) and the list's header (1 + 34).
    const int firstRow = 40 + 16 + 40 + 12 + 1 + 34 + 15;
    std::this_thread::sleep_for(2s);
    Screenshot("story-catalogue-search");
    test::ClickAt(main->x + 300, main->y + firstRow, 1, 2);
    EXPECT_TRUE(test::PollUntil(
        [&] {
            return QueryValue(database, "select count(*) from tb_record where hash = '" + filmHash +
                                            "'") != "0";
        },
        30s, 200ms))
        << "the catalogue film " << name << " did not play";
    EXPECT_TRUE(WaitForStatus("Playing", 30s));
    Screenshot("story-catalogue-film");

    // Download the same film from its row's menu (下载影片, the second item):
    // the download manager lists it and it finishes.
    test::ClickAt(main->x + catalogueTab, main->y + 20);
    std::this_thread::sleep_for(300ms);
    test::ClickAt(main->x + 300, main->y + firstRow);
    std::this_thread::sleep_for(200ms);
    test::ClickAt(main->x + 300, main->y + firstRow, 3);
    const std::optional<test::Geometry> menu =
        test::WaitForWindow(client_.processId(), 156, 138, 10s);
    ASSERT_TRUE(menu) << "no menu on the catalogue row: " << VisibleWindows();
    test::ClickAt(menu->x + 78, menu->y + 5 + 32 + 16);
    const std::string downloaded =
        "select count(*) from tb_download where key = '" + filmHash + "' and finished = 1";
    EXPECT_TRUE(
        test::PollUntil([&] { return QueryValue(database, downloaded) == "1"; }, 60s, 200ms))
        << "the download of " << name << " did not finish";
    Screenshot("story-downloaded");
    const std::optional<test::Geometry> manager =
        test::WaitForWindow(client_.processId(), 600, 400, 5s);
    ASSERT_TRUE(manager) << "the download manager did not show: " << VisibleWindows();
    test::ClickAt(manager->x + 600 - 19, manager->y + 16);  // its closebtn
    EXPECT_TRUE(test::PollUntil([&] { return test::WindowGone(manager->window); }, 10s, 100ms));

    // Make the client the desktop's magnet link handler in the settings
    // (the caption's menu, its first item, then the general page's check box).
    test::ClickAt(main->x + main->width - 130, main->y + 20);
    const std::optional<test::Geometry> mainMenu =
        test::WaitForWindow(client_.processId(), 168, 106, 10s);
    ASSERT_TRUE(mainMenu) << "the caption's menu did not open: " << VisibleWindows();
    test::ClickAt(mainMenu->x + 84, mainMenu->y + 5 + 16);
    const std::optional<test::Geometry> settings =
        test::WaitForWindow(client_.processId(), 549, 391, 10s);
    ASSERT_TRUE(settings) << "the settings window did not open: " << VisibleWindows();
    ASSERT_EQ(pf::GetPrivateProfileString("Config", "bGuanlian", "0", pf::SettingsPath()), "0");
    // The fifth row of the general page: 41 + 20 + 4 * (36 + 12), 36 high.
    test::ClickAt(settings->x + 112 + 24 + 96 + 8 + 60, settings->y + 41 + 20 + 4 * 48 + 18);
    EXPECT_TRUE(test::PollUntil(
        [&] {
            return pf::GetPrivateProfileString("Config", "bGuanlian", "0", pf::SettingsPath()) ==
                   "1";
        },
        10s, 100ms))
        << "the setting was not stored";
    Screenshot("story-settings");
    test::ClickAt(settings->x + 549 - 8 - 14, settings->y + 20);  // closebtn
    EXPECT_TRUE(test::PollUntil([&] { return test::WindowGone(settings->window); }, 10s, 100ms));

    // The film library (片库, the second tab) shows the demo film site; a
    // magnet link chosen there (a click on the heading, Tab to the first
    // row's magnet, Return) plays its film. The stalls from the tab's click
    // on tell how long the web engine's first start held the UI.
    std::string listed;
    ASSERT_EQ(HttpGet(FilmSite(), listed), 0);
    std::smatch magnetOnSite;
    ASSERT_TRUE(std::regex_search(listed, magnetOnSite,
                                  std::regex("magnet:\\?xt=urn:btih:([0-9a-fA-F]{40})")))
        << listed;
    const std::string siteHash = magnetOnSite[1].str();
    const std::string siteRecords =
        "select count(*) from tb_record where hash = '" + siteHash + "'";
    const std::string recordsBefore = QueryValue(database, siteRecords);
    const std::size_t stallsBefore = StallLog().second;
    test::ClickAt(main->x + 14 + 22 + 8 + 86 + 12 + 60 + 30, main->y + 20);
    const fs::path shot = test::BuildDir() / "screenshots" / "story-film-library.png";
    ASSERT_TRUE(test::PollUntil(
        [&] {
            Screenshot("story-film-library");
            // The site is a white page: the middle of the window turns white.
            const std::string pixel = test::ShellOutput(
                "convert '" + shot.string() + "' -crop 1x1+" + std::to_string(main->x + 300) + "+" +
                std::to_string(main->y + 300) + " -format '%[hex:p{0,0}]' info: 2>/dev/null");
            return pixel.rfind("FFFFFF", 0) == 0;
        },
        45s, 500ms))
        << "the film library did not show the demo site";
    std::this_thread::sleep_for(1s);
    test::ClickAt(main->x + 120, main->y + 40 + 60);
    std::this_thread::sleep_for(300ms);
    test::Key("Tab Return");
    EXPECT_TRUE(test::PollUntil([&] { return QueryValue(database, siteRecords) != recordsBefore; },
                                30s, 200ms))
        << "the magnet chosen on the film site did not play";
    EXPECT_TRUE(WaitForStatus("Playing", 30s));
    Screenshot("story-film-site-magnet");
    const auto webStart = test::LongestStallIn(StallLog(stallsBefore).first);
    std::printf("first web engine start: %d ms: %s\n", webStart.first, webStart.second.c_str());
    StopClient();

    // A last start: the history, the download and the setting are still there.
    StartClient({});
    main = test::WaitForMainWindow(client_.processId(), 10s);
    ASSERT_TRUE(main) << VisibleWindows();
    test::ClickAt(main->x + 30, main->y + main->height - 30);
    std::this_thread::sleep_for(500ms);
    Screenshot("story-last-start-history");
    test::ClickAt(main->x + catalogueTab + 84, main->y + 20);  // 下载管理
    std::this_thread::sleep_for(500ms);
    Screenshot("story-last-start-downloads");
    for (const std::string& played : {hash, filmHash}) {
        EXPECT_NE(
            QueryValue(database, "select count(*) from tb_record where hash = '" + played + "'"),
            "0")
            << played << " left the history";
    }
    EXPECT_EQ(QueryValue(database, downloaded), "1") << "the download left the list";
    const fs::path file =
        fs::path(
            QueryValue(database, "select folder from tb_download where key = '" + filmHash + "'")) /
        QueryValue(database, "select file from tb_download where key = '" + filmHash + "'");
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(pf::GetPrivateProfileString("Config", "bGuanlian", "0", pf::SettingsPath()), "1");
    StopClient();

    const auto [longest, line] = test::LongestStall(stallLog_);
    std::printf("longest UI stall: %d ms: %s\n", longest, line.c_str());
}

}  // namespace
}  // namespace zunvo::story

// A person at the real client on a private X server, against the reference
// service and its demo film site: the 片库 tab shows the site (the home page
// of the settings file), and a magnet link chosen there plays its film in the
// main window while the site stays where it was. Input goes through xdotool,
// what is seen comes from screenshots (build/screenshots/sites-*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library/history_store.h"
#include "online/http_client.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/desktop_driver.h"
#include "support/media_generator.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/stored_login.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace zunvo::mainwnd {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kHost = "api.sites.test";
constexpr const char* kUser = "片迷";
constexpr const char* kPassword = "zunvo";
constexpr int kCaptionHeight = 40;
// The 片库 tab in the caption: after the mark (14 + 22), the name (8 + 86), a
// gap of 12 and the 60-wide 播放 tab.
constexpr int kLibraryTabX = 14 + 22 + 8 + 86 + 12 + 60 + 30;
constexpr int kPlayTabX = 14 + 22 + 8 + 86 + 12 + 30;

using test::ClickAt;
using test::Geometry;
using test::ShellSucceeds;

// The biggest visible window of `pid`.
std::optional<Geometry> MainWindowOf(pid_t pid) {
    std::optional<Geometry> best;
    for (const Geometry& g : test::WindowsOf(pid)) {
        if (!best || g.width * g.height > best->width * best->height) {
            best = g;
        }
    }
    return best;
}

QImage Shot(const std::string& name) {
    const std::string path = test::SaveScreenshot(name);
    EXPECT_FALSE(path.empty()) << name;
    return QImage(QString::fromStdString(path));
}

// Pixels of the window's area `rect` (window coordinates) whose channels are
// all within 24 of `rgb`.
int PixelsLike(const QImage& image, const Geometry& window, const QRect& rect, QRgb rgb) {
    int count = 0;
    for (int y = window.y + rect.top(); y <= window.y + rect.bottom(); y += 2) {
        for (int x = window.x + rect.left(); x <= window.x + rect.right(); x += 2) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
                continue;
            }
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(rgb)) < 24 && std::abs(qGreen(p) - qGreen(rgb)) < 24 &&
                std::abs(qBlue(p) - qBlue(rgb)) < 24) {
                ++count;
            }
        }
    }
    return count;
}

int ChangedPixels(const QImage& a, const QImage& b, const Geometry& window, const QRect& rect) {
    int count = 0;
    for (int y = window.y + rect.top(); y <= window.y + rect.bottom(); ++y) {
        for (int x = window.x + rect.left(); x <= window.x + rect.right(); ++x) {
            if (x >= 0 && y >= 0 && x < a.width() && y < a.height() && x < b.width() &&
                y < b.height() && a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

using Client = test::ClientProcess;

class SitesPersonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A library of one film.
        test::ClipSpec spec;
        spec.seconds = 60;
        const fs::path clip = test::GenerateClip(spec);
        library_ = home_.root() / "library";
        fs::create_directories(library_);
        fs::copy_file(clip, library_ / "演示影片.mp4");

        service_.emplace(test::ServiceLauncher::Options{
            library_, {"--add-user", std::string(kUser) + ":" + kPassword + ":1:1"}, 300});
        host_.emplace("ZUNVO_SERVICE_HOST", kHost);
        connectTo_.emplace("ZUNVO_CONNECT_TO",
                           std::string(kHost) +
                               ":80:127.0.0.1:" + std::to_string(service_->Port()) + "," + kHost +
                               ":8080:127.0.0.1:" + std::to_string(service_->Port8080()));
        StoreLoginAndHome();
        display_.emplace(1280, 800);
        ASSERT_TRUE(display_->Ok()) << display_->Error();
        ASSERT_TRUE(fs::exists(test::ProgramDir() / "zunvo影音")) << "the client is not built";
    }

    // The stored login the client restores at its start, and the demo site as
    // the film library's home page.
    void StoreLoginAndHome() {
        ASSERT_FALSE(
            test::StoreLogin("http://" + std::string(kHost) + ":8080", kUser, kPassword).empty());
        pf::WritePrivateProfileString("Config", "HomeUrl", FilmSite(), pf::SettingsPath());
    }
    std::string FilmSite() const { return service_->BaseUrl() + "/film-download/"; }

    // The info-hash of the film the demo site lists.
    std::string ListedHash() {
        std::string page;
        EXPECT_EQ(HttpGet(FilmSite(), page), 0);
        std::smatch m;
        EXPECT_TRUE(
            std::regex_search(page, m, std::regex("magnet:\\?xt=urn:btih:([0-9a-fA-F]{40})")))
            << page;
        return m.empty() ? std::string() : m[1].str();
    }

    test::ScopedTestHome home_;
    fs::path library_;
    std::optional<test::ServiceLauncher> service_;
    std::optional<test::ScopedEnv> host_;
    std::optional<test::ScopedEnv> connectTo_;
    std::optional<test::XvfbDisplay> display_;
};

TEST_F(SitesPersonTest, TheFilmLibraryShowsTheDemoSiteAndAMagnetChosenTherePlays) {
    const std::string hash = ListedHash();
    ASSERT_EQ(hash.size(), 40u);
    Client client(test::BuildDir() / "screenshots" / "sites-person-client.log");
    ASSERT_GT(client.Pid(), 0);
    std::optional<Geometry> main;
    ASSERT_TRUE(test::PollUntil(
        [&] {
            main = MainWindowOf(client.Pid());
            return main && main->width >= 700 && main->height >= 400;
        },
        30s, 200ms))
        << "the main window did not show";
    test::PumpFor(2s);  // the first paint and the start-up worker settle
    const QRect page(16, kCaptionHeight + 8, main->width - 32, main->height - kCaptionHeight - 16);
    const QImage before = Shot("sites-0-start");
    EXPECT_LT(PixelsLike(before, *main, page, qRgb(255, 255, 255)), 2000)
        << "the play page should be dark, not a web page";

    // The 片库 tab: the demo film site, a white page with its table.
    ClickAt(main->x + kLibraryTabX, main->y + kCaptionHeight / 2);
    QImage library;
    ASSERT_TRUE(test::PollUntil(
        [&] {
            library = Shot("sites-1-film-library");
            return PixelsLike(library, *main, page, qRgb(255, 255, 255)) > 20000;
        },
        45s, 500ms))
        << "the film library did not show the demo site";
    test::PumpFor(1s);
    library = Shot("sites-1-film-library");
    EXPECT_GT(PixelsLike(library, *main, page, qRgb(0, 0, 0)), 50) << "no text on the site";

    // Choose the film's magnet link: a click on the heading, then the
    // keyboard to the first link (the magnet of the first row) and Return.
    ClickAt(main->x + 120, main->y + kCaptionHeight + 60);
    test::PumpFor(300ms);
    ShellSucceeds("xdotool key --delay 100 Tab Return >/dev/null 2>&1");

    // It plays: the play page comes back, the picture moves, the history
    // keeps the film under the hash the site listed.
    std::vector<PlayItem> rows;
    ASSERT_TRUE(test::PollUntil(
        [&] {
            library::HistoryStore store;
            store.Open();
            rows = store.ReadRecords();
            return !rows.empty();
        },
        30s, 300ms))
        << "the chosen magnet was not played (no history row)";
    EXPECT_EQ(rows.front().hash, hash);
    EXPECT_EQ(rows.front().play_mode, 1);
    test::PumpFor(4s);
    const QImage playing = Shot("sites-2-playing");
    test::PumpFor(1500ms);
    const QImage later = Shot("sites-2-playing-later");
    const QRect video(16, kCaptionHeight + 60, main->width - 32, main->height - 160);
    EXPECT_GT(ChangedPixels(playing, later, *main, video), 500) << "the picture does not move";
    EXPECT_LT(PixelsLike(playing, *main, page, qRgb(255, 255, 255)), 20000)
        << "the play page is not in front";

    // The film library is still on the site.
    ClickAt(main->x + kLibraryTabX, main->y + kCaptionHeight / 2);
    test::PumpFor(1s);
    const QImage back = Shot("sites-3-library-again");
    EXPECT_GT(PixelsLike(back, *main, page, qRgb(255, 255, 255)), 20000)
        << "the film library left the site";
    // And the play tab brings the film back.
    ClickAt(main->x + kPlayTabX, main->y + kCaptionHeight / 2);
    test::PumpFor(500ms);
    Shot("sites-4-play-again");
}

}  // namespace
}  // namespace zunvo::mainwnd

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

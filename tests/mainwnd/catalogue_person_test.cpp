// A person at the catalogue page of the real client, on a private X server,
// against the reference service serving the demo library and the demo
// catalogue (each film listed once more as "<name> 高清", so one search pages
// through three pages). Logged in as a VIP from the stored login, the person
// searches, pages forward and back, plays a film (the picture moves, a
// history row appears), adds it to the favourites, lists them, copies its
// magnet link (the clipboard holds it) and deletes it, by clicking and typing
// with xdotool.
//
// Where to click comes from the skin: the test lays out the same XML at the
// same size in its own offscreen process. What the page says comes from the
// client's log (its catalogue reports every label it shows, with the rows and
// the page); what it draws, from screenshots (build/screenshots/).
#include <gtest/gtest.h>
#include <json/json.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "library/history_store.h"
#include "online/http_client.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/desktop_driver.h"
#include "support/embedded_skin.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/skin_probe.h"
#include "support/stored_login.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "toolkit/toolkit.h"

namespace zunvo::mainwnd {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kHost = "api.catalogue-person.test";
constexpr const char* kUser = "影迷";
constexpr const char* kPassword = "zunvo";
constexpr const char* kCopySuffix = " 高清";
constexpr int kCaptionHeight = 40;
constexpr int kHeaderHeight = 34;  // the list's column headers (search.xml)
constexpr int kRowHeight = 30;

char* g_self = nullptr;

using test::BrightPixels;
using test::ChangedPixels;
using test::ClickCentre;
using test::ControlRects;
using test::Geometry;
using test::Key;
using test::RunProgram;
using test::SkinFile;
using test::Type;
using test::WaitForWindow;

QImage Shot(const std::string& name) {
    return test::Shot("catalogue-person-" + name);
}

// The X clipboard's text, read by this test program started again as a small
// X client (the test itself draws nothing on the X server).
std::string ClipboardText() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    return RunProgram(g_self, {"--print-clipboard"}, 20s, env).value_or("<no clipboard>");
}

// ---- The demo catalogue ------------------------------------------------------------

// The demo catalogue as scripts/demo makes it for a service that has indexed
// `library`, then every film again under kCopySuffix with a key of its own.
std::optional<fs::path> MakeCatalogue(const fs::path& library, const fs::path& folder) {
    std::optional<std::string> demo;
    {
        test::ServiceLauncher indexer({library, {}, 300});
        demo =
            RunProgram((test::SourceDir() / "scripts" / "demo-catalogue").string(),
                       {QString::fromStdString((indexer.DataDir() / "service.db").string())}, 60s);
    }
    if (!demo) {
        return std::nullopt;
    }
    std::istringstream lines(*demo);
    std::string line;
    std::string copies;
    int number = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // name, size, add_time, sha1, torrent_hash, index
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
            fields.push_back(line.substr(at, tab - at));
        }
        fields.push_back(line.substr(at));
        if (fields.size() != 6) {
            return std::nullopt;
        }
        char key[41];
        std::snprintf(key, sizeof key, "%040d", ++number);
        copies += fields[0] + kCopySuffix + "\t" + fields[1] + "\t" + fields[2] + "\t" + key +
                  "\t" + fields[4] + "\t" + fields[5] + "\n";
    }
    const fs::path file = folder / "catalogue.tsv";
    test::WriteFileBytes(file, *demo + copies);
    return file;
}

// The catalogue page's controls in the main window's client area.
std::vector<DuiLib::RECT> PageRects(int width, int height, const std::vector<const char*>& names) {
    const std::string xml = "<Window size=\"" + std::to_string(width) + "," +
                            std::to_string(height - kCaptionHeight) + "\">" +
                            SkinFile("search.xml") + "</Window>";
    std::vector<DuiLib::RECT> rects =
        ControlRects(xml, width, height - kCaptionHeight, names, {"preBtn", "nextBtn"});
    for (DuiLib::RECT& rect : rects) {
        rect.top += kCaptionHeight;
        rect.bottom += kCaptionHeight;
    }
    return rects;
}

// ---- The client ---------------------------------------------------------------------

// The client, with what its catalogue page says read from its log.
class Client : public test::ClientProcess {
public:
    explicit Client(const fs::path& log) : test::ClientProcess(log) {}

    // The catalogue labels logged so far: text, rows, page.
    struct Label {
        std::string text;
        int rows = -1;
        int page = -1;
    };
    std::vector<Label> Labels() const {
        std::vector<Label> labels;
        std::istringstream lines(test::ReadFileBytes(Log()));
        const std::string mark = "zunvo.online.catalogue: label ";
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t at = line.find(mark);
            const std::size_t rows = line.rfind(" rows ");
            if (at == std::string::npos || rows == std::string::npos || rows < at + mark.size()) {
                continue;
            }
            Label label;
            label.text = line.substr(at + mark.size(), rows - at - mark.size());
            std::sscanf(line.c_str() + rows, " rows %d page %d", &label.rows, &label.page);
            labels.push_back(label);
        }
        return labels;
    }
    // Waits until the page says `text`: the label, with its rows and page.
    std::optional<Label> WaitForLabel(const std::string& text, std::size_t after,
                                      std::chrono::milliseconds limit = 20s) const {
        std::optional<Label> found;
        test::PollUntil(
            [&] {
                const std::vector<Label> labels = Labels();
                for (std::size_t i = after; i < labels.size(); ++i) {
                    if (labels[i].text == text) {
                        found = labels[i];
                        return true;
                    }
                }
                return false;
            },
            limit, 100ms);
        return found;
    }
};

class CataloguePersonTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = test::BuildDir() / "test-media" / "demo-library";
        ASSERT_TRUE(RunProgram((test::SourceDir() / "scripts" / "make-demo-library").string(),
                               {QString::fromStdString(library_.string())}, 900s))
            << "scripts/make-demo-library failed (is ffmpeg installed?)";
        const std::optional<fs::path> catalogue = MakeCatalogue(library_, home_.root());
        ASSERT_TRUE(catalogue) << "scripts/demo-catalogue failed (is sqlite3 installed?)";
        service_.emplace(
            test::ServiceLauncher::Options{library_,
                                           {"--import-catalogue", catalogue->string(), "--add-user",
                                            std::string(kUser) + ":" + kPassword + ":1:1"},
                                           300});
        host_.emplace("ZUNVO_SERVICE_HOST", kHost);
        connectTo_.emplace("ZUNVO_CONNECT_TO",
                           std::string(kHost) +
                               ":80:127.0.0.1:" + std::to_string(service_->Port()) + "," + kHost +
                               ":8080:127.0.0.1:" + std::to_string(service_->Port8080()));
        logging_.emplace("QT_LOGGING_RULES", "zunvo.online.catalogue.debug=true");
        StoreLogin();
        display_.emplace(1280, 800);
        ASSERT_TRUE(display_->Ok()) << display_->Error();
        ASSERT_TRUE(fs::exists(test::ProgramDir() / "zunvo影音")) << "the client is not built";
    }

    // The stored login the client restores at its start, as scripts/demo writes it.
    void StoreLogin() {
        uid_ = test::StoreLogin(Base8080(), kUser, kPassword);
        ASSERT_FALSE(uid_.empty());
    }

    std::string Base8080() const { return "http://" + std::string(kHost) + ":8080"; }
    // The service's answer to a search, as the client would read it.
    Json::Value ServiceJson(const std::string& pathAndQuery) {
        std::string reply;
        EXPECT_EQ(HttpGet(Base8080() + pathAndQuery, reply), 0);
        Json::Value root;
        EXPECT_TRUE(Json::Reader().parse(reply, root)) << reply;
        return root;
    }

    test::ScopedTestHome home_;
    fs::path library_;
    std::optional<test::ServiceLauncher> service_;
    std::optional<test::ScopedEnv> host_;
    std::optional<test::ScopedEnv> connectTo_;
    std::optional<test::ScopedEnv> logging_;
    std::optional<test::XvfbDisplay> display_;
    std::string uid_;
};

TEST_F(CataloguePersonTest, SearchPagePlayKeepListCopyAndDeleteAFilm) {
    Client client(test::BuildDir() / "screenshots" / "catalogue-person-client.log");
    ASSERT_GT(client.Pid(), 0);
    const std::optional<Geometry> main = test::WaitForMainWindow(client.Pid(), 30s);
    ASSERT_TRUE(main) << "the main window did not show";
    // The stored login is restored and the user info names the account VIP
    // while the window settles.
    test::PumpFor(3s);

    const int width = main->width;
    const int height = main->height;
    const std::string caption = "<Window size=\"" + std::to_string(width) + ",40\">" +
                                SkinFile("Caption.xml") + "</Window>";
    const auto tabs = ControlRects(caption, width, kCaptionHeight, {"tabPlay", "tabyidian"});
    const auto page = PageRects(width, height,
                                {"edit_search", "btn_search", "btn_shoucang", "list_search",
                                 "preBtn", "nextBtn", "pageText"});
    const DuiLib::RECT& box = page[0];
    const DuiLib::RECT& favourites = page[2];
    const DuiLib::RECT& list = page[3];
    const DuiLib::RECT& previous = page[4];
    const DuiLib::RECT& next = page[5];
    auto rowRect = [&](int row) {
        const int top = list.top + 1 + kHeaderHeight + row * kRowHeight;
        return DuiLib::RECT{list.left + 1, top, list.right - 12, top + kRowHeight};
    };
    // Rows with text on them, among those the list has room for.
    int roomFor = 0;
    while (roomFor < 20 && rowRect(roomFor).bottom <= list.bottom - 1) {
        ++roomFor;
    }
    auto rowsShown = [&](const QImage& shot) {
        int shown = 0;
        for (int row = 0; row < roomFor; ++row) {
            shown += BrightPixels(shot, *main, rowRect(row)) > 30 ? 1 : 0;
        }
        return shown;
    };
    const auto menuSize = DuiLib::SIZE{156, 138};
    const auto licenseItems = ControlRects(SkinFile("menu_license.xml"), menuSize.cx, menuSize.cy,
                                           {"menu_play", "menu_shoucang", "menu_copy"});
    const auto favouriteItems = ControlRects(SkinFile("menu_shoucang.xml"), menuSize.cx,
                                             menuSize.cy, {"menu_delete_shoucang", "menu_copy"});
    // Right-clicks a row (selected first) and picks an item of the menu that opens.
    auto pick = [&](int row, const DuiLib::RECT& item) {
        ClickCentre(*main, rowRect(row));
        test::PumpFor(200ms);
        ClickCentre(*main, rowRect(row), 3);
        const std::optional<Geometry> menu =
            WaitForWindow(client.Pid(), menuSize.cx, menuSize.cy, 10s);
        EXPECT_TRUE(menu.has_value()) << "no menu opened on the row";
        if (menu) {
            ClickCentre(*menu, item);
        }
    };

    // The catalogue page; a search with the return key.
    ClickCentre(*main, tabs[1]);
    test::PumpFor(300ms);
    ClickCentre(*main, box);
    Key("ctrl+a BackSpace");
    Type("高清");
    std::size_t seen = client.Labels().size();
    Key("Return");
    auto label = client.WaitForLabel("当前第1页", seen);
    ASSERT_TRUE(label) << "the search did not show page 1";
    EXPECT_EQ(label->rows, 20);
    test::PumpFor(300ms);
    EXPECT_EQ(rowsShown(Shot("1-search")), roomFor);
    ASSERT_GE(roomFor, 5);

    // Forward to the last page and back.
    seen = client.Labels().size();
    ClickCentre(*main, next);
    label = client.WaitForLabel("当前第2页", seen);
    ASSERT_TRUE(label) << "the next page did not show";
    EXPECT_EQ(label->rows, 20);
    seen = client.Labels().size();
    ClickCentre(*main, next);
    label = client.WaitForLabel("已经是最后一页", seen);
    ASSERT_TRUE(label) << "the last page did not show";
    EXPECT_EQ(label->rows, 5);
    EXPECT_EQ(label->page, 3);
    test::PumpFor(300ms);
    EXPECT_EQ(rowsShown(Shot("2-last-page")), 5);
    seen = client.Labels().size();
    ClickCentre(*main, previous);
    ASSERT_TRUE(client.WaitForLabel("当前第2页", seen));
    seen = client.Labels().size();
    ClickCentre(*main, previous);
    label = client.WaitForLabel("当前第1页", seen);
    ASSERT_TRUE(label) << "the first page did not come back";
    EXPECT_EQ(label->rows, 20);

    // The film of the first row, as the service lists it.
    const Json::Value films = ServiceJson(
        "/zazaderazud/zazaderazudSeach?name=" + pf::PercentEncodeValue("高清") + "&page=1");
    const Json::Value& film = films["data"][0];
    ASSERT_TRUE(film.isObject());

    // Play it from its menu: the play page, a moving picture, a history row.
    seen = client.Labels().size();
    pick(0, licenseItems[0]);
    ASSERT_TRUE(client.WaitForLabel("", seen)) << "the film was not resolved";
    test::PumpFor(4s);
    const QImage first = Shot("3-playing");
    test::PumpFor(1500ms);
    const QImage second = Shot("3-playing-later");
    const DuiLib::RECT video{16, kCaptionHeight + 60, width - 16, height - 80};
    EXPECT_GT(ChangedPixels(first, second, *main, video), 500) << "the picture does not move";
    std::vector<PlayItem> rows;
    test::PollUntil(
        [&] {
            library::HistoryStore store;
            store.Open();
            rows = store.ReadRecords();
            return !rows.empty();
        },
        10s, 200ms);
    ASSERT_EQ(rows.size(), 1u) << "no history row for the played film";
    EXPECT_EQ(rows[0], (PlayItem{1, film["name"].asString(), film["torrent_hash"].asString(),
                                 std::atoi(film["index"].asString().c_str())}));

    // Back to the catalogue: keep the film in the favourites, then list them.
    ClickCentre(*main, tabs[1]);
    test::PumpFor(300ms);
    seen = client.Labels().size();
    pick(0, licenseItems[1]);
    ASSERT_TRUE(client.WaitForLabel("收藏成功", seen)) << "the favourite was not kept";
    seen = client.Labels().size();
    ClickCentre(*main, favourites);
    label = client.WaitForLabel("已经是最后一页", seen);
    ASSERT_TRUE(label) << "the favourites were not listed";
    EXPECT_EQ(label->rows, 1);
    test::PumpFor(300ms);
    EXPECT_EQ(rowsShown(Shot("4-favourites")), 1);
    const Json::Value kept = ServiceJson("/zazaderazud/zazaderazudShoucang?page=1&uid=" + uid_);
    ASSERT_EQ(kept["data"].size(), 1u);
    EXPECT_EQ(kept["data"][0]["sha1"].asString(), film["sha1"].asString());

    // Copy its magnet link: the clipboard holds it.
    pick(0, favouriteItems[1]);
    test::PumpFor(300ms);
    EXPECT_EQ(ClipboardText(), "magnet:?xt=urn:btih:" + film["torrent_hash"].asString());

    // Delete it: the row goes, and the service keeps no favourite.
    seen = client.Labels().size();
    pick(0, favouriteItems[0]);
    label = client.WaitForLabel("删除收藏成功", seen);
    ASSERT_TRUE(label) << "the favourite was not deleted";
    EXPECT_EQ(label->rows, 0);
    test::PumpFor(300ms);
    EXPECT_EQ(rowsShown(Shot("5-deleted")), 0);
    EXPECT_EQ(ServiceJson("/zazaderazud/zazaderazudShoucang?page=1&uid=" + uid_)["data"].size(),
              0u);
}

}  // namespace
}  // namespace zunvo::mainwnd

int main(int argc, char** argv) {
    zunvo::mainwnd::g_self = argv[0];
    // Started again by the test to read the X clipboard.
    if (argc == 2 && std::string(argv[1]) == "--print-clipboard") {
        QGuiApplication application(argc, argv);
        std::fputs(QGuiApplication::clipboard()->text().toUtf8().constData(), stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // This process lays out the skin offscreen; the client it starts runs on
    // the private X server the test makes.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

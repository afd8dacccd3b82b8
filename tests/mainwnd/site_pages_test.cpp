// The film-library page of the real main window on the real web engine, with
// pages served on 127.0.0.1: when the page loads, what a click on a magnet or
// cloud-play link plays, which pop-ups open where, the progress bar, and the
// settings and add-bookmark windows reached from the window.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "fake_player.h"
#include "gui_test_util.h"
#include "mainwnd/main_wnd.h"
#include "mainwnd/site_pages_presenter.h"
#include "platform/client_messages.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/web_page.h"
#include "toolkit/webview.h"
#include "windows/add_wnd.h"
#include "windows/config_wnd.h"

namespace zunvo::mainwnd {
namespace {

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequestRecord;
using test::HttpTestServer;
using test::PumpFor;
using test::PumpUntil;

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";
const std::string kOtherHash = "89abcdef0123456789abcdef0123456789abcdef";
const std::string kMagnet = "magnet:?xt=urn:btih:" + kHash;

const test::ServeOptions kHtml = test::ServeOptions().withContentType("text/html; charset=utf-8");

std::string Html(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>site</title></head>"
           "<body style=\"margin:0\">" +
           body + "</body></html>";
}

// A block-sized link, so a click in its middle hits it.
std::string Link(const char* id, const std::string& href, const std::string& extra = "") {
    return "<a id=\"" + std::string(id) + "\" href=\"" + href + "\" " + extra +
           " style=\"display:block;height:40px\">" + id + "</a>";
}

class SitePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf::SetShellOpenRecorder([this](const std::string& target) { opened_.push_back(target); });
        // The play flow asks this stand-in for the service for every hash it
        // resolves.
        service_.handle("/jx.php", [](const HttpRequestRecord&) {
            return HttpReply::Text(200, "{\"record_num\":0}");
        });
        connectTo_.emplace("ZUNVO_CONNECT_TO",
                           "svc.test:80:127.0.0.1:" + std::to_string(service_.port()) +
                               ",svc.test:8080:127.0.0.1:" + std::to_string(service_.port()));
        pf::WriteSetting(keys::HomeUrl, site_.url("/home.html"));
        site_.serveBytes("/home.html", Html("<p>home</p>"), kHtml);
    }
    void TearDown() override {
        pf::SetShellOpenRecorder({});
        windows::CConfigWnd::SetShownObserver(nullptr);
        windows::CAddWnd::SetShownObserver(nullptr);
        if (window_ != nullptr && pf::IsWindow(handle_)) {
            DuiLib::DestroyWindow(handle_);
        }
        PumpFor(50ms);
        test::DrainQuit();
    }

    // The window as the program makes it, logged in, its start-up run through.
    void Open() {
        MainWndServices services;
        services.player = &player_;
        window_ = new CMainWnd(services);
        handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                  DuiLib::WS_EX_WINDOWEDGE | DuiLib::WS_EX_ACCEPTFILES, 0, 0, 0, 0);
        ASSERT_NE(handle_, 0u);
        window_->ShowWindow(true, true);
        window_->SetAccountState(CMainWnd::kVip);
        ASSERT_TRUE(PumpUntil([&] { return window_->CurrentSiteAddress() == HomeUrl(); }, 10s))
            << "the start-up did not record the home page";
    }
    std::string HomeUrl() const { return site_.url("/home.html"); }

    DuiLib::CControlUI* Control(const char* name) const { return window_->FindControl(name); }
    DuiLib::CWebView* Browser() const {
        return dynamic_cast<DuiLib::CWebView*>(Control("ActiveXMine"));
    }
    int CurrentTab() const {
        return dynamic_cast<DuiLib::CTabLayoutUI*>(Control("tabCaption"))->GetCurSel();
    }
    QWebEngineView* View() const {
        return static_cast<QWebEngineView*>(Browser()->GetWebBrowser2());
    }
    bool Selected(const char* option) const {
        return dynamic_cast<DuiLib::COptionUI*>(Control(option))->IsSelected();
    }

    // A person clicks the 片库 tab; the engine starts and the page is there.
    void ShowLibrary() {
        dynamic_cast<DuiLib::COptionUI*>(Control("tabLib"))->Activate();
        ASSERT_EQ(CurrentTab(), 1);
        ASSERT_TRUE(PumpUntil([&] { return View() != nullptr; }, 30s))
            << "the web engine did not start: " << Browser()->EngineError();
    }
    // Loads a page in the library browser, as a site button would.
    void OpenSite(const std::string& url) {
        window_->OpenSitePage(url);
        ASSERT_TRUE(PumpUntil([&] { return View() != nullptr; }, 30s));
        ASSERT_TRUE(PumpUntil([&] { return Loaded(url); }, 30s)) << url;
    }
    bool Loaded(const std::string& url) {
        return Browser()->GetCurrentUrl() == url &&
               Js("document.readyState").toString() == "complete";
    }
    QVariant Js(const QString& script) {
        return test::RunPageScript(View(), script).value_or(QVariant());
    }
    // A real left click of the user in the middle of the element.
    void Click(const char* id) { test::ClickPageElement(View(), id); }
    // The hashes the play flow asked the service about.
    std::vector<std::string> Resolved() const {
        std::vector<std::string> hashes;
        for (const HttpRequestRecord& r : service_.requests()) {
            if (r.path == "/jx.php") {
                hashes.push_back(r.query.substr(r.query.find('=') + 1));
            }
        }
        return hashes;
    }
    std::string AddressRow() const { return Control("editURL")->GetText(); }

    test::ScopedTestHome home_;
    test::ScopedEnv serviceHost_{"ZUNVO_SERVICE_HOST", "svc.test"};
    test::ScopedEnv cloudHost_{"ZUNVO_SITE_CLOUDPLAY_HOST", "cloud.test"};
    test::ScopedEnv subtitleHost_{"ZUNVO_SITE_SUBTITLE_HOST", "subs.test"};
    std::optional<test::ScopedEnv> connectTo_;
    HttpTestServer site_;
    HttpTestServer service_;
    std::vector<std::string> opened_;
    FakePlayer player_;
    CMainWnd* window_ = nullptr;
    DuiLib::HWND handle_ = 0;
};

TEST_F(SitePagesTest, TheHomePageLoadsOnlyWhenTheLibraryIsShownAndMovesTheProgressBar) {
    // A page that takes a while, so the bar can be seen between empty and full.
    site_.serveBytes("/home.html", Html(std::string(60000, ' ') + "<p>home</p>"),
                     test::ServeOptions::Slow(30000).withContentType("text/html"));
    Open();
    PumpFor(500ms);
    EXPECT_EQ(site_.requestCount(), 0u) << "nothing is fetched before the page shows";
    EXPECT_EQ(Browser()->GetWebBrowser2(), nullptr) << "no web engine before the page shows";
    EXPECT_FALSE(Control("btnMenu")->IsVisible());

    ShowLibrary();
    EXPECT_TRUE(Control("btnMenu")->IsVisible());
    EXPECT_TRUE(Control("btnGo")->IsVisible());
    auto* bar = dynamic_cast<DuiLib::CProgressUI*>(Control("pianku_progress"));
    ASSERT_TRUE(PumpUntil([&] { return bar->GetValue() > 0 && bar->GetValue() < 100; }, 30s))
        << "the bar never showed the page loading";
    EXPECT_EQ(bar->GetMaxValue(), 100);
    ASSERT_TRUE(PumpUntil([&] { return Browser()->GetCurrentUrl() == HomeUrl(); }, 30s));
    ASSERT_TRUE(PumpUntil([&] { return Js("document.readyState").toString() == "complete"; }, 30s));
    EXPECT_TRUE(PumpUntil([&] { return bar->GetValue() == 0; }, 10s)) << "a loaded page empties it";
    EXPECT_EQ(site_.requests().front().path, "/home.html");

    // The own-sites tab hides back and forward; the library shows them again.
    dynamic_cast<DuiLib::COptionUI*>(Control("tabZi"))->Activate();
    EXPECT_EQ(CurrentTab(), 2);
    EXPECT_FALSE(Control("btnMenu")->IsVisible());
    EXPECT_FALSE(Control("btnGo")->IsVisible());
    dynamic_cast<DuiLib::COptionUI*>(Control("tabLib"))->Activate();
    EXPECT_TRUE(Control("btnMenu")->IsVisible());
}

TEST_F(SitePagesTest, AClickedMagnetPlaysAndThePageStays) {
    site_.serveBytes("/list.html", Html(Link("m", kMagnet + "&dn=film")), kHtml);
    Open();
    ShowLibrary();
    OpenSite(site_.url("/list.html"));
    Click("m");
    ASSERT_TRUE(PumpUntil([&] { return !Resolved().empty(); }, 10s)) << "the magnet did not play";
    EXPECT_EQ(Resolved(), std::vector<std::string>{kHash});
    EXPECT_EQ(AddressRow(), "正在播放:" + kMagnet + "&dn=film");
    EXPECT_EQ(CurrentTab(), 0) << "the play page comes to the front";
    EXPECT_TRUE(Selected("tabPlay"));
    EXPECT_EQ(Browser()->GetCurrentUrl(), site_.url("/list.html")) << "the page stays";
    EXPECT_TRUE(opened_.empty()) << "no other program was started for the magnet";
}

TEST_F(SitePagesTest,
       ADetailSiteLinkPlaysItsHashAndOnTheAlternatingSiteEverySecondMagnetIsDropped) {
    test::ScopedEnv detail("ZUNVO_SITE_DETAIL_HOST", "detail.test");
    test::ScopedEnv alternating("ZUNVO_SITE_ALTERNATING_HOST", "alternating-site");
    const std::string third = "fedcba9876543210fedcba9876543210fedcba98";
    site_.serveBytes("/detail.html",
                     Html(Link("d", "https://detail.test/magnet/detail/hash/" + kOtherHash)),
                     kHtml);
    site_.serveBytes("/alternating-site/",
                     Html(Link("m1", kMagnet) + Link("m2", "magnet:?xt=urn:btih:" + kOtherHash) +
                          Link("m3", "magnet:?xt=urn:btih:" + third)),
                     kHtml);
    Open();
    ShowLibrary();

    window_->OpenSitePage(site_.url("/detail.html"));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(site_.url("/detail.html")); }, 30s));
    Click("d");
    ASSERT_TRUE(PumpUntil([&] { return Resolved().size() == 1; }, 10s));
    EXPECT_EQ(Resolved().back(), kOtherHash);
    EXPECT_EQ(AddressRow(), "正在播放:" + kOtherHash);
    EXPECT_EQ(Browser()->GetCurrentUrl(), site_.url("/detail.html"));

    window_->OpenSitePage(site_.url("/alternating-site/"));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(site_.url("/alternating-site/")); }, 30s));
    Click("m1");
    ASSERT_TRUE(PumpUntil([&] { return Resolved().size() == 2; }, 10s));
    EXPECT_EQ(Resolved().back(), kHash);
    dynamic_cast<DuiLib::COptionUI*>(Control("tabLib"))->Activate();
    Click("m2");
    PumpFor(700ms);
    EXPECT_EQ(Resolved().size(), 2u) << "the second magnet on the alternating site is dropped";
    EXPECT_EQ(CurrentTab(), 1);
    Click("m3");
    ASSERT_TRUE(PumpUntil([&] { return Resolved().size() == 3; }, 10s));
    EXPECT_EQ(Resolved().back(), third);
}

struct HomeCase {
    const char* what;
    std::string home;  // "UNREACHABLE" stands for an address nobody answers
    bool blank;        // the browser shows the empty page
};
void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.what;
}

class BadHomePage : public SitePagesTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(BadHomePage, ShowsNothingOrAnEmptyPageAndTheLibraryStillWorks) {
    const HomeCase& c = GetParam();
    std::string home = c.home;
    if (home == "UNREACHABLE") {
        HttpTestServer gone;  // a port that was free a moment ago
        home = gone.url("/home.html");
    }
    pf::WriteSetting(keys::HomeUrl, home);
    window_ = new CMainWnd(MainWndServices{});
    handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, 0, 0);
    ASSERT_NE(handle_, 0u);
    window_->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return window_->CurrentSiteAddress() == home; }, 10s));
    ShowLibrary();
    if (c.blank) {
        EXPECT_TRUE(PumpUntil([&] { return Browser()->GetCurrentUrl() == "about:blank"; }, 10s))
            << Browser()->GetCurrentUrl();
    } else {
        PumpFor(1500ms);
    }
    EXPECT_FALSE(View()->isVisible()) << "no page, no error page: the skin's background shows";
    EXPECT_EQ(site_.requestCount(), 0u);
    EXPECT_TRUE(opened_.empty());

    // A site opened afterwards loads as usual.
    OpenSite(site_.url("/home.html"));
    EXPECT_TRUE(View()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadHomePage,
                         ::testing::Values(HomeCase{"empty", "", true},
                                           HomeCase{"not an address", "not a url", true},
                                           HomeCase{"a local file", "file:///etc/hostname", true},
                                           HomeCase{"a script", "javascript:alert(1)", true},
                                           HomeCase{"unreachable", "UNREACHABLE", false}));

TEST_F(SitePagesTest, PopUpsPlayTheirHashOpenInPlaceOutsideOrNotAtAll) {
    const std::string longMagnet = kMagnet + "&dn=" + std::string(200, 'x') + "&tr=udp://t.test:1";
    site_.serveBytes("/list/other.html", Html("<p>other page</p>"), kHtml);
    site_.serveBytes(
        "/list/",
        Html(Link("long", "#", "onclick=\"window.open('" + longMagnet + "');return false;\"") +
             Link("cloud", "http://cloud.test/nplay.html?url=bt%3A%2F%2F" + kOtherHash + "&x=1",
                  "target=\"_blank\"") +
             Link("ads", "http://ads.test/win.html", "target=\"_blank\"") +
             Link("subs", "http://subs.test/sub/1.html", "target=\"_blank\"") +
             Link("same", site_.url("/list/other.html"), "target=\"_blank\"")),
        kHtml);
    Open();
    ShowLibrary();
    window_->OpenSitePage(site_.url("/list/"));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(site_.url("/list/")); }, 30s));

    // A magnet pop-up plays its first 60 characters: the prefix and the hash.
    Click("long");
    ASSERT_TRUE(PumpUntil([&] { return Resolved().size() == 1; }, 10s));
    EXPECT_EQ(AddressRow(), "正在播放:" + kMagnet);
    EXPECT_EQ(Resolved().back(), kHash);

    // A cloud-play pop-up plays the hash after its marker.
    dynamic_cast<DuiLib::COptionUI*>(Control("tabLib"))->Activate();
    Click("cloud");
    ASSERT_TRUE(PumpUntil([&] { return Resolved().size() == 2; }, 10s));
    EXPECT_EQ(Resolved().back(), kOtherHash);
    EXPECT_EQ(AddressRow(), "正在播放:magnet:?xt=urn:btih:" + kOtherHash);

    // A pop-up to another site: nothing opens, nothing plays, the page stays.
    dynamic_cast<DuiLib::COptionUI*>(Control("tabLib"))->Activate();
    Click("ads");
    PumpFor(700ms);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(Resolved().size(), 2u);
    EXPECT_EQ(CurrentTab(), 1);
    EXPECT_EQ(Browser()->GetCurrentUrl(), site_.url("/list/"));

    // The subtitle site opens in the user's browser.
    Click("subs");
    ASSERT_TRUE(PumpUntil([&] { return !opened_.empty(); }, 10s));
    EXPECT_EQ(opened_, std::vector<std::string>{"http://subs.test/sub/1.html"});

    // A pop-up under the current site address opens in place.
    Click("same");
    ASSERT_TRUE(PumpUntil([&] { return Loaded(site_.url("/list/other.html")); }, 30s))
        << "the site's own pop-up did not open in the library browser";
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(CurrentTab(), 1);

    // Back returns to the list.
    dynamic_cast<DuiLib::CButtonUI*>(Control("btnMenu"))->Activate();
    EXPECT_TRUE(PumpUntil([&] { return Loaded(site_.url("/list/")); }, 30s));
}

TEST_F(SitePagesTest, AHostilePageOpensNothingAndPlaysNothingLocal) {
    std::string script = "<script>";
    for (int i = 0; i < 100; ++i) {
        script += "window.open('http://ads.test/" + std::to_string(i) + "');";
    }
    script += "setTimeout(function(){location.href='file:///etc/hostname';},100);</script>";
    site_.serveBytes(
        "/hostile.html",
        Html(Link("data", "data:text/html,<p>x</p>") + Link("js", "javascript:void(0)") +
             Link("file", "file:///etc/hostname") +
             Link("detail", "https://detail.zunvo-sites.net/magnet/detail/hash//etc/hostname") +
             script),
        kHtml);
    Open();
    ShowLibrary();
    window_->OpenSitePage(site_.url("/hostile.html"));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(site_.url("/hostile.html")); }, 30s));
    PumpFor(500ms);
    for (const char* id : {"data", "js", "file", "detail"}) {
        Click(id);
        PumpFor(300ms);
    }
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(Resolved().empty());
    EXPECT_EQ(AddressRow(), "请输入磁力链接") << "nothing was handed to the player";
    EXPECT_EQ(CurrentTab(), 1);
    EXPECT_EQ(Browser()->GetCurrentUrl(), site_.url("/hostile.html"));
}

TEST_F(SitePagesTest, SiteButtonsOpenTheirAddressesInTheLibrary) {
    test::ScopedEnv film("ZUNVO_SITE_FILMSITE_HOST", "films.test");
    test::ScopedEnv parser("ZUNVO_SITE_PARSER_HOST", "parser.test");
    Open();
    const SiteAddresses sites = SiteAddresses::FromDeployment();
    const auto ownSites = [&] {
        dynamic_cast<DuiLib::COptionUI*>(Control("tabZi"))->Activate();
        ASSERT_EQ(CurrentTab(), 2);
    };
    ownSites();
    dynamic_cast<DuiLib::CButtonUI*>(Control("btnBT0"))->Activate();
    EXPECT_EQ(window_->CurrentSiteAddress(), "http://films.test/film-download/");
    EXPECT_EQ(CurrentTab(), 1);
    EXPECT_TRUE(Selected("tabLib"));
    EXPECT_FALSE(Selected("tabZi"));
    const std::pair<const char*, std::string> buttons[] = {
        {"btnBTDB", sites.TorrentSearchPage()},
        {"btnWuyou", sites.TorrentPage()},
        {"btnDianshi", sites.TvPage()},
    };
    for (const auto& [name, address] : buttons) {
        ownSites();
        dynamic_cast<DuiLib::CButtonUI*>(Control(name))->Activate();
        EXPECT_EQ(window_->CurrentSiteAddress(), address) << name;
        EXPECT_EQ(Browser()->GetCurrentUrl(), address) << name;
    }
    ownSites();
    Control("expURL")->SetText("https://v.test/play?id=7&t=2");
    dynamic_cast<DuiLib::CButtonUI*>(Control("souso"))->Activate();
    EXPECT_EQ(window_->CurrentSiteAddress(),
              "https://parser.test/webcloud/?v=https://v.test/play%3Fid%3D7%26t%3D2");
}

TEST_F(SitePagesTest, SettingAnEmptyHomePageReloadsTheLibraryEmpty) {
    Open();
    ShowLibrary();
    ASSERT_TRUE(PumpUntil([&] { return Loaded(HomeUrl()); }, 30s));
    windows::CConfigWnd::SetShownObserver(
        test::RunScript<windows::CConfigWnd>([](windows::CConfigWnd& w) {
            w.FindControl("homeURL")->SetText("");
            test::Press(w, "btnHome");
        }));
    // The user menu's item arrives as a notification of its name.
    DuiLib::TNotifyUI msg;
    msg.sType = "menu_account_setting";
    msg.pSender = Control("btConfig");
    window_->Notify(msg);
    EXPECT_EQ(pf::ReadSetting(keys::HomeUrl), "");
    ASSERT_TRUE(PumpUntil([&] { return Browser()->GetCurrentUrl() == "about:blank"; }, 10s))
        << Browser()->GetCurrentUrl();
    EXPECT_EQ(window_->CurrentSiteAddress(), "");
    EXPECT_EQ(CurrentTab(), 1);
}

TEST_F(SitePagesTest, CloseQuitsAfterTheSettingsSayItQuits) {
    Open();
    windows::CConfigWnd::SetShownObserver(test::RunScript<windows::CConfigWnd>(
        [](windows::CConfigWnd& w) { test::Press(w, "close"); }));
    DuiLib::TNotifyUI msg;
    msg.sType = "config";
    msg.pSender = Control("btConfig");
    window_->Notify(msg);
    ASSERT_EQ(pf::ReadSetting(keys::bColse), 1);
    pf::SendMessage(handle_, pf::WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !pf::IsWindow(handle_); }, 5s))
        << "closing the window did not quit";
}

TEST_F(SitePagesTest, AnAddedBookmarkAppearsAndOpensInTheLibrary) {
    Open();
    windows::CAddWnd::SetShownObserver(test::RunScript<windows::CAddWnd>([&](windows::CAddWnd& w) {
        w.FindControl("edit_name")->SetText("片源");
        w.FindControl("edit_url")->SetText(site_.url("/home.html").c_str());
        test::Press(w, "Add");
    }));
    dynamic_cast<DuiLib::COptionUI*>(Control("tabZi"))->Activate();
    dynamic_cast<DuiLib::CButtonUI*>(Control("Add"))->Activate();
    auto* row = dynamic_cast<DuiLib::CContainerUI*>(Control("zishoucang"));
    ASSERT_TRUE(PumpUntil([&] { return row->GetCount() == 1; }, 10s)) << "no bookmark button";
    EXPECT_NE(std::string(row->GetItemAt(0)->GetText()).find("片源"), std::string::npos);
    dynamic_cast<DuiLib::CButtonUI*>(row->GetItemAt(0))->Activate();
    EXPECT_EQ(window_->CurrentSiteAddress(), site_.url("/home.html"));
    EXPECT_EQ(CurrentTab(), 1);
}

}  // namespace
}  // namespace zunvo::mainwnd

// The web browser control on the real web engine, with pages served on
// 127.0.0.1: when the engine starts, what reaches the event handler, what
// a page may open.
#include "toolkit/webview.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/web_page.h"
#include "toolkit/toolkit.h"

namespace zunvo::toolkit::test {
namespace {

using namespace DuiLib;
using namespace std::chrono_literals;
using zunvo::test::HttpReply;
using zunvo::test::HttpTestServer;
using zunvo::test::PumpFor;
using zunvo::test::PumpUntil;

class WebWindow : public WindowImplBase {
public:
    template <typename T = CControlUI>
    T* Find(const char* name) {
        return dynamic_cast<T*>(m_PaintManager.FindControl(name));
    }

protected:
    CDuiString GetSkinFolder() override { return ""; }
    CDuiString GetSkinFile() override { return "webview.xml"; }
    LPCTSTR GetWindowClassName() const override { return "WebViewTestWnd"; }
    CControlUI* CreateControl(LPCTSTR name) override {
        if (QString(name).compare("WebView", Qt::CaseInsensitive) == 0) {
            return new CWebView();
        }
        return nullptr;
    }
};

// Records every event; navigations and windows are allowed unless told.
class RecordingHandler : public CWebBrowserEventHandler {
public:
    std::vector<std::string> navigations, windows, completed, errors;
    std::vector<std::pair<long, long>> progress;
    std::string refuseContaining = "magnet:";
    bool allowWindows = true;
    bool cancelErrorPage = false;

    bool BeforeNavigate2(CControlUI*, LPCTSTR url) override {
        navigations.push_back(url);
        return std::string(url).find(refuseContaining) == std::string::npos;
    }
    bool NewWindow3(CControlUI*, LPCTSTR url) override {
        windows.push_back(url);
        return allowWindows;
    }
    void DocumentComplete(CControlUI*, LPCTSTR url) override { completed.push_back(url); }
    bool NavigateError(CControlUI*, LPCTSTR url, int) override {
        errors.push_back(url);
        return cancelErrorPage;
    }
    void ProgressChange(CControlUI*, long value, long maximum) override {
        progress.emplace_back(value, maximum);
    }
};

std::string Page(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
           "<body style=\"margin:0\">" +
           body + "</body></html>";
}

const zunvo::test::ServeOptions kHtml =
    zunvo::test::ServeOptions().withContentType("text/html; charset=utf-8");

const std::string kMagnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetShellOpenRecorder(
            [this](const std::string& target) { opened.push_back(target); });
        window = std::make_unique<WebWindow>();
        ASSERT_NE(window->Create(0, "web", UI_WNDSTYLE_FRAME, 0, 0, 0, 800, 600), 0u);
        window->ShowWindow(true, false);
        web = window->Find<CWebView>("web");
        ASSERT_NE(web, nullptr);
        web->SetWebBrowserEventHandler(&handler);
        PumpFor(50ms);
    }
    void TearDown() override {
        platform::SetShellOpenRecorder({});
        window->DestroyWindow();
        window.reset();
        PumpFor(50ms);
    }

    void ShowWebPage() {
        window->Find<CTabLayoutUI>("pages")->SelectItem(1);
        ASSERT_TRUE(PumpUntil([&] { return web->GetWebBrowser2() != nullptr; }, 30s))
            << "the engine did not start when its page was shown: " << web->EngineError();
    }
    std::string Seen() const {
        std::string text = "\nnavigations:";
        for (const auto& n : handler.navigations) {
            text += " " + n;
        }
        text += "\ncompleted:";
        for (const auto& n : handler.completed) {
            text += " " + n;
        }
        text += "\nprogress:";
        for (const auto& n : handler.progress) {
            text += " " + std::to_string(n.first);
        }
        text += "\nrequests: " + std::to_string(server.requestCount());
        text += "\nerrors:";
        for (const auto& n : handler.errors) {
            text += " " + n;
        }
        return text;
    }
    QWebEngineView* View() { return static_cast<QWebEngineView*>(web->GetWebBrowser2()); }
    bool Completed(const std::string& url) {
        return std::find(handler.completed.begin(), handler.completed.end(), url) !=
               handler.completed.end();
    }
    void Load(const std::string& url) {
        web->Navigate2(url.c_str());
        ASSERT_TRUE(PumpUntil([&] { return Completed(url); }, 30s)) << url << Seen();
    }
    QVariant Js(const QString& script) {
        std::optional<QVariant> result = zunvo::test::RunPageScript(View(), script);
        EXPECT_TRUE(result.has_value()) << script.toStdString();
        return result.value_or(QVariant());
    }
    // A real left click of the user in the middle of the element.
    void Click(const char* id) { zunvo::test::ClickPageElement(View(), id); }

    HttpTestServer server;
    RecordingHandler handler;
    std::vector<std::string> opened;
    std::unique_ptr<WebWindow> window;
    CWebView* web = nullptr;
};

TEST_F(WebViewTest, StartsOnlyWhenShownAndThenLoadsTheRememberedPageWithProgress) {
    server.serveBytes("/home.html", Page("<p>home</p>"), kHtml);
    web->Navigate2(server.url("/home.html").c_str());
    PumpFor(500ms);
    EXPECT_EQ(web->GetWebBrowser2(), nullptr) << "no engine while the page is hidden";
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(web->GetCurrentUrl(), server.url("/home.html"));

    ShowWebPage();
    ASSERT_TRUE(PumpUntil([&] { return Completed(server.url("/home.html")); }, 30s));
    ASSERT_FALSE(handler.progress.empty());
    EXPECT_EQ(handler.progress.front(), (std::pair<long, long>(0, 100)));
    EXPECT_EQ(handler.progress.back(), (std::pair<long, long>(-1, 100))) << "ends with -1";
    EXPECT_TRUE(std::any_of(handler.progress.begin(), handler.progress.end(),
                            [](auto p) { return p.first == 100; }));
    EXPECT_EQ(web->GetCurrentUrl(), server.url("/home.html"));
    const QSize view = View()->size();
    EXPECT_EQ(view.width(), web->GetWidth());
    EXPECT_EQ(view.height(), web->GetHeight());
}

TEST_F(WebViewTest, ACancelledMagnetClickLeavesThePageAndStartsNothing) {
    server.serveBytes(
        "/list.html",
        Page("<a id=\"m\" href=\"" + kMagnet + "\" style=\"display:block;height:40px\">magnet</a>"),
        kHtml);
    ShowWebPage();
    Load(server.url("/list.html"));
    Click("m");
    ASSERT_TRUE(PumpUntil(
        [&] {
            return std::find(handler.navigations.begin(), handler.navigations.end(), kMagnet) !=
                   handler.navigations.end();
        },
        10s));
    PumpFor(300ms);
    EXPECT_EQ(web->GetCurrentUrl(), server.url("/list.html"));
    EXPECT_TRUE(opened.empty()) << "no other program was started for the magnet link";
}

TEST_F(WebViewTest, AnAllowedWindowOpensOutsideOnlyWhenTheUserAskedForIt) {
    const std::string target = server.url("/other.html");
    server.serveBytes("/other.html", Page("other"), kHtml);
    server.serveBytes("/popup.html",
                      Page("<a id=\"w\" href=\"" + target +
                           "\" target=\"_blank\" style=\"display:block;height:40px\">window</a>"
                           "<a id=\"f\" href=\"file:///etc/hostname\" target=\"_blank\" "
                           "style=\"display:block;height:40px\">file</a>"
                           "<script>for (let i = 0; i < 100; ++i) window.open('" +
                           target + "?n=' + i);</script>"),
                      kHtml);
    ShowWebPage();
    Load(server.url("/popup.html"));
    ASSERT_TRUE(PumpUntil([&] { return handler.windows.size() >= 100; }, 20s))
        << "windows asked for by the script: " << handler.windows.size();
    EXPECT_TRUE(opened.empty()) << "100 windows a script opened on its own are all blocked";

    Click("w");
    ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }, 10s));
    EXPECT_EQ(opened, std::vector<std::string>{target});

    // The engine itself may refuse a web page's link to a local file before
    // asking; either way nothing opens.
    Click("f");
    PumpFor(500ms);
    EXPECT_EQ(opened.size(), 1u) << "a local file never opens outside";

    handler.allowWindows = false;
    Click("w");
    ASSERT_TRUE(PumpUntil([&] { return handler.windows.back() == target; }, 10s));
    PumpFor(200ms);
    EXPECT_EQ(opened.size(), 1u) << "a refused window does not open";
    EXPECT_EQ(web->GetCurrentUrl(), server.url("/popup.html"));
}

TEST_F(WebViewTest, AFailedLoadShowsTheErrorTextUnlessTheHandlerCancelsIt) {
    std::string unreachable;
    {
        HttpTestServer gone;  // a port that was free a moment ago
        unreachable = gone.url("/nothing.html");
    }
    server.serveBytes("/good.html", Page("<p>good page</p>"), kHtml);
    ShowWebPage();
    Load(server.url("/good.html"));
    const auto text = [&] { return Js("document.body ? document.body.innerText : ''").toString(); };

    handler.cancelErrorPage = true;
    web->Navigate2(unreachable.c_str());
    ASSERT_TRUE(PumpUntil([&] { return !handler.errors.empty(); }, 30s));
    EXPECT_EQ(handler.errors.front(), unreachable);
    PumpFor(300ms);
    EXPECT_EQ(text(), "good page") << "a cancelled error leaves the page as it was";

    handler.cancelErrorPage = false;
    handler.errors.clear();
    web->Navigate2(unreachable.c_str());
    ASSERT_TRUE(PumpUntil([&] { return !handler.errors.empty(); }, 30s));
    EXPECT_TRUE(PumpUntil([&] { return text().contains("网页无法打开"); }, 10s));
}

TEST(WebViewWithoutModule, SaysItCannotShowPagesInsteadOfFailingSilently) {
    // The module, once loaded, stays for the life of the process.
    if (zunvo::test::LibraryMapped("/libzunvo_webengine.so")) {
        GTEST_SKIP() << "an earlier test of this process loaded the web engine module";
    }
    zunvo::test::ScopedTestHome home;
    const std::filesystem::path empty = home.root() / "no-program";
    std::filesystem::create_directories(empty);
    zunvo::test::ScopedEnv program("ZUNVO_PROGRAM_DIR", empty.string());
    auto window = std::make_unique<WebWindow>();
    ASSERT_NE(window->Create(0, "web", UI_WNDSTYLE_FRAME, 0, 0, 0, 800, 600), 0u);
    window->ShowWindow(true, false);
    auto* web = window->Find<CWebView>("web");
    web->Navigate2("http://127.0.0.1:9/");
    window->Find<CTabLayoutUI>("pages")->SelectItem(1);
    ASSERT_TRUE(PumpUntil([&] { return !web->EngineError().empty(); }, 10s));
    EXPECT_EQ(web->GetWebBrowser2(), nullptr);
    EXPECT_NE(web->HostWidget()->findChild<QLabel*>(), nullptr) << "the page says why it is empty";
    window->DestroyWindow();
}

}  // namespace
}  // namespace zunvo::toolkit::test

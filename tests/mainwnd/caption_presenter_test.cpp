// The account part of the caption in the real main window: what it shows for
// each account state, and what its buttons and the VIP gate open. The web
// service is a local server that answers as told.
#include "mainwnd/caption_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_util.h"
#include "mainwnd/main_wnd.h"
#include "online/credentials.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"
#include "platform/shell.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "windows/login_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {
namespace {

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;
using namespace std::chrono_literals;
using online::AccountState;
using test::HttpReply;
using test::HttpRequestRecord;

// The service host routed to the local server; the recharge page is expected under it on port
// 8080.
constexpr const char* kHost = "caption.test";
// Answered only in LoggingInFromTheCaptionShowsTheName, where the caption's login button leads to
// a login request.
constexpr const char* kLoginPath = "/zazaderazud/zazaderazudServer";
// The reply served on this path decides the account grade; AnswerUserInfo sets a fixed body for
// it.
constexpr const char* kUserInfoPath = "/zazaderazud/zazaderazudPay";

class CaptionPresenterTest : public ::testing::Test {
protected:
    // Every window a test would otherwise wait on is answered at once. Each message box records
    // its text and whether it was shown on the UI thread, then posts itself WM_CLOSE. Each login
    // window is counted and then either run through loginScript_ or closed. Shell opens are
    // recorded in opened_ instead of being launched.
    void SetUp() override {
        windows::CMessageBox::SetShownObserver([this](windows::CMessageBox& box) {
            boxes_.push_back(box.FindControl("message_text")->GetText());
            boxesOnUiThread_ = boxesOnUiThread_ && QThread::currentThread() == qApp->thread();
            box.PostMessage(pf::WM_CLOSE);
        });
        windows::CLoginWnd::SetShownObserver([this](windows::CLoginWnd& login) {
            ++logins_;
            loginsOnUiThread_ = loginsOnUiThread_ && QThread::currentThread() == qApp->thread();
            if (loginScript_) {
                loginScript_(login);
            } else {
                login.Close();
            }
        });
        pf::SetShellOpenRecorder([this](const std::string& target) { opened_.push_back(target); });
    }

    // A test may already have destroyed the window, so it is destroyed here only while the handle
    // is still a window; the observers are cleared last so no callback reaches this fixture after
    // it ends.
    void TearDown() override {
        if (window_ != nullptr && pf::IsWindow(handle_)) {
            DuiLib::DestroyWindow(handle_);
        }
        test::PumpFor(50ms);
        zunvo::test::DrainQuit();
        windows::CMessageBox::SetShownObserver(nullptr);
        windows::CLoginWnd::SetShownObserver(nullptr);
        pf::SetShellOpenRecorder(nullptr);
    }

    // What an earlier run left in config.ini (its folder is made as needed).
    void StoreLogin(const std::string& name, const std::string& pwd, const std::string& uid) {
        pf::WriteSetting(keys::username, name);
        pf::WriteSetting(keys::pwd, pwd);
        pf::WriteSetting(keys::uid, uid);
    }

    // The reply is captured by value because the handler runs after this call has returned.
    void AnswerUserInfo(std::string reply, test::ServeOptions options = {}) {
        server_.handle(
            kUserInfoPath,
            [reply](const HttpRequestRecord&) { return HttpReply::Text(200, reply); }, options);
    }

    // Tests store a login and set the user-info reply before calling this, since the stored login
    // is expected to be restored as the window opens.
    void OpenWindow() {
        window_ = new CMainWnd(MainWndServices{});
        handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                  DuiLib::WS_EX_WINDOWEDGE, 0, 0, 0, 0);
        ASSERT_NE(handle_, 0u);
        window_->ShowWindow(true, true);
    }

    DuiLib::CLabelUI* Name() { return dynamic_cast<DuiLib::CLabelUI*>(Control("vipname")); }
    DuiLib::CControlUI* Control(const char* name) {
        DuiLib::CControlUI* control = window_->FindControl(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // The two states are told apart by which one of loginLayout and btnLogin is visible; each
    // check requires exactly one of them.
    bool ShowsLoggedIn() {
        return Control("loginLayout")->IsVisible() && !Control("btnLogin")->IsVisible();
    }
    bool ShowsLoggedOut() {
        return !Control("loginLayout")->IsVisible() && Control("btnLogin")->IsVisible();
    }
    // The short pump lets the work posted by the click run before the test checks its effects.
    void Click(const char* name) {
        static_cast<DuiLib::CButtonUI*>(Control(name))->Activate();
        test::PumpFor(50ms);
    }
    std::string RechargePrefix() const {
        return std::string("http://") + kHost + ":8080/zazaderazud/WebPay?";
    }

    // Member order matters: home_ comes first so settings land in the test home, and connectTo_
    // follows server_ because its value reads the server's port.
    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    test::ScopedEnv host_{"ZUNVO_SERVICE_HOST", kHost};
    test::ScopedEnv connectTo_{"ZUNVO_CONNECT_TO", std::string(kHost) + ":8080:127.0.0.1:" +
                                                       std::to_string(server_.port())};
    CMainWnd* window_ = nullptr;
    pf::HWND handle_ = 0;
    std::vector<std::string> boxes_;
    bool boxesOnUiThread_ = true;
    int logins_ = 0;
    bool loginsOnUiThread_ = true;
    std::function<void(windows::CLoginWnd&)> loginScript_;
    std::vector<std::string> opened_;
};

TEST_F(CaptionPresenterTest, AStoredLoginIsRestoredAtStartAndShownByGrade) {
    struct Case {
        const char* reply;
        AccountState state;
        DuiLib::DWORD color;
    };
    // A reply with isVIP 1 must end in kVip and the VIP colour, one with isVIP 0 in kMember and
    // the member colour, both without any message box.
    for (const Case& c : {Case{R"({"status":1,"isVIP":1,"bDown":1})", AccountState::kVip,
                               CaptionPresenter::kVipColor},
                          Case{R"({"status":1,"isVIP":0,"bDown":0})", AccountState::kMember,
                               CaptionPresenter::kMemberColor}}) {
        SCOPED_TRACE(c.reply);
        StoreLogin("影迷", zunvo::EncryptPassword("secret"), "8");
        AnswerUserInfo(c.reply);
        OpenWindow();
        ASSERT_TRUE(test::PumpUntil([&] { return Name()->GetText() == "影迷"; }, 10s))
            << Name()->GetText();
        EXPECT_EQ(Name()->GetTextColor(), c.color);
        EXPECT_TRUE(ShowsLoggedIn());
        EXPECT_EQ(window_->Account().State(), c.state);
        EXPECT_TRUE(boxes_.empty());
        // Each case tears down its own window so the next iteration opens a fresh one; TearDown
        // then skips it because the handle is no longer a window.
        DuiLib::DestroyWindow(handle_);
        test::PumpFor(50ms);
        zunvo::test::DrainQuit();
    }
}

TEST_F(CaptionPresenterTest, WhileTheUserInfoIsOnItsWayTheCaptionSaysLoggingIn) {
    StoreLogin("观众", zunvo::EncryptPassword("secret"), "8");
    // With Silent serving the test expects the caption to stay at 正在登录.. for its whole run.
    AnswerUserInfo("{}", test::ServeOptions::Silent());
    OpenWindow();
    ASSERT_TRUE(test::PumpUntil([&] { return Name()->GetText() == "正在登录.."; }, 10s));
    EXPECT_EQ(Name()->GetTextColor(), CaptionPresenter::kMemberColor);
    EXPECT_TRUE(ShowsLoggedIn());
    // The VIP gate and the recharge button say so too, and open nothing.
    EXPECT_FALSE(window_->RequireVip());
    Click("btnChongzhi");
    // Both the VIP gate and the recharge click show the same wait notice, hence two identical
    // texts; neither opens a page or a login window.
    EXPECT_EQ(boxes_, (std::vector<std::string>{"正在登录请稍后", "正在登录请稍后"}));
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(logins_, 0);
    // Logging out meanwhile: the caption offers the login again.
    window_->Manager().SendNotify(Control("btConfig"), "menu_logout");
    // The logout arrives as a menu_logout notification from the settings button, as the menu would
    // send it.
    test::PumpFor(50ms);
    EXPECT_TRUE(ShowsLoggedOut());
    EXPECT_EQ(Name()->GetText(), "");
}

TEST_F(CaptionPresenterTest, AnUnknownAccountOffersTheLoginAgain) {
    StoreLogin("旧账号", zunvo::EncryptPassword("secret"), "8");
    // A status of 0 counts as a failed lookup: one box, the logged-out caption and 获取失败 in the
    // name label.
    AnswerUserInfo(R"({"status":0,"info":"用户不存在"})");
    OpenWindow();
    ASSERT_TRUE(test::PumpUntil([&] { return !boxes_.empty(); }, 10s));
    EXPECT_EQ(boxes_, std::vector<std::string>{"获取用户信息失败，请重新登录"});
    EXPECT_TRUE(ShowsLoggedOut());
    EXPECT_EQ(Name()->GetText(), "获取失败");
}

TEST_F(CaptionPresenterTest, NoUsableStoredLoginStartsLoggedOutWithoutAsking) {
    // None of these stored passwords gives a usable login, so the window must start logged out and
    // never contact the server, even with a VIP reply ready.
    for (const char* pwd : {"", "not hex", "ABC"}) {
        SCOPED_TRACE(pwd);
        StoreLogin("name", pwd, "8");
        AnswerUserInfo(R"({"status":1,"isVIP":1,"bDown":1})");
        OpenWindow();
        test::PumpFor(500ms);
        EXPECT_TRUE(ShowsLoggedOut());
        EXPECT_EQ(window_->Account().State(), AccountState::kLoggedOut);
        EXPECT_EQ(server_.requestCount(), 0u);
        DuiLib::DestroyWindow(handle_);
        test::PumpFor(50ms);
        zunvo::test::DrainQuit();
    }
}

TEST_F(CaptionPresenterTest, TheRechargeButtonByAccountState) {
    OpenWindow();
    test::PumpFor(200ms);
    struct Case {
        AccountState state;
        int logins;
        std::vector<std::string> boxes;
        std::size_t pages;
    };
    // Logged out, a click opens only the login window; logging in, it shows only the wait notice;
    // members and VIPs both get the recharge notice and one page opened under RechargePrefix.
    const Case cases[] = {
        {AccountState::kLoggedOut, 1, {}, 0},
        {AccountState::kLoggingIn, 0, {"正在登录请稍后"}, 0},
        {AccountState::kMember, 0, {online::AccountSession::kRechargeNotice}, 1},
        {AccountState::kVip, 0, {online::AccountSession::kRechargeNotice}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        logins_ = 0;
        boxes_.clear();
        opened_.clear();
        window_->Account().SetStateForTesting(c.state, true);
        Click("btnChongzhi");
        EXPECT_EQ(logins_, c.logins);
        EXPECT_EQ(boxes_, c.boxes);
        ASSERT_EQ(opened_.size(), c.pages);
        if (c.pages > 0) {
            // rfind with a start of 0 can only match at position 0, so this is a prefix test on
            // the opened URL.
            EXPECT_EQ(opened_[0].rfind(RechargePrefix(), 0), 0u) << opened_[0];
        }
    }
}

TEST_F(CaptionPresenterTest, TheVipGateAskedFromAWorkerShowsItsWindowsOnTheUiThread) {
    OpenWindow();
    test::PumpFor(200ms);
    // Logged out, the gate opens the login window, which the observer closes; as a member it shows
    // the recharge notice and opens the page. Both answer false, giving the totals checked after
    // the loop.
    for (const AccountState state : {AccountState::kLoggedOut, AccountState::kMember}) {
        SCOPED_TRACE(static_cast<int>(state));
        window_->Account().SetStateForTesting(state, true);
        // -1 means no answer yet; the UI thread keeps pumping until the worker's call returns, and
        // the windows that call asks for must show on the UI thread.
        std::atomic<int> answer{-1};
        std::thread worker([&] { answer = window_->RequireVip() ? 1 : 0; });
        EXPECT_TRUE(test::PumpUntil([&] { return answer != -1; }, 10s));
        worker.join();
        EXPECT_EQ(answer, 0);
    }
    EXPECT_EQ(logins_, 1);
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(boxes_, std::vector<std::string>{online::AccountSession::kRechargeNotice});
    EXPECT_TRUE(loginsOnUiThread_);
    EXPECT_TRUE(boxesOnUiThread_);
}

TEST_F(CaptionPresenterTest, LoggingInFromTheCaptionShowsTheName) {
    server_.handle(kLoginPath, [](const HttpRequestRecord&) {
        return HttpReply::Text(200, R"({"status":1,"uid":"5"})");
    });
    AnswerUserInfo(R"({"status":1,"isVIP":1,"bDown":1})");
    OpenWindow();
    test::PumpFor(200ms);
    // The script runs inside the login window's shown observer. It fills both fields and presses
    // the login button, so the login request goes out while the window is open.
    loginScript_ = [](windows::CLoginWnd& login) {
        login.FindControl("edit_username")->SetText("影迷");
        login.FindControl("edit_password")->SetText("zunvo");
        static_cast<DuiLib::CButtonUI*>(login.FindControl("lobtn"))->Activate();
    };
    Click("btnLogin");
    EXPECT_EQ(logins_, 1);
    ASSERT_TRUE(test::PumpUntil([&] { return Name()->GetText() == "影迷"; }, 10s));
    EXPECT_EQ(Name()->GetTextColor(), CaptionPresenter::kVipColor);
    EXPECT_TRUE(ShowsLoggedIn());
    // Once the VIP user-info reply is in, both the VIP gate and the download permission hold.
    EXPECT_TRUE(window_->RequireVip());
    EXPECT_TRUE(window_->DownloadPermission());
}

}  // namespace
}  // namespace zunvo::mainwnd

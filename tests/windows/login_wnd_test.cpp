// The login window driven as a user drives it: typing, pressing 登录 or
// Return, closing it, against a local server that answers as told.
#include "windows/login_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "online/credentials.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;
using online::AccountState;
using test::HttpReply;
using test::HttpRequestRecord;

// kHost is never resolved by name: ZUNVO_CONNECT_TO maps kHost:8080 to the local server's port, so
// every request to it reaches server_.
constexpr const char* kHost = "fake.test";
constexpr const char* kLoginPath = "/zazaderazud/zazaderazudServer";
constexpr const char* kUserInfoPath = "/zazaderazud/zazaderazudPay";

// The system message boxes shown meanwhile (caption, text); each is answered
// with OK as soon as it shows.
class SystemBoxes {
public:
    // Every 20 ms this scans all top-level widgets, not only the active modal one. accept() hides
    // the box, so the next scan skips it and each box is recorded once.
    SystemBoxes() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible()) {
                    seen.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
                    box->accept();
                }
            }
        });
        timer_.start();
    }
    std::vector<std::pair<std::string, std::string>> seen;

private:
    QTimer timer_;
};

class LoginWndTest : public ::testing::Test {
protected:
    // One step of what the user does; true when it is done and the next may run.
    using Step = std::function<bool(CLoginWnd&)>;

    // Each test gets its own AccountSession, which writes to the test home's settings file and
    // addresses kHost.
    void SetUp() override {
        session_ = std::make_unique<online::AccountSession>(
            online::AccountSession::Config{pf::SettingsPath(), kHost, 0});
    }
    void TearDown() override {
        CLoginWnd::SetShownObserver(nullptr);
        session_.reset();
    }

    // The login path answers with the given body and serve options. The user-info path always
    // answers with status, isVIP and bDown set to 1, so an accepted login can go on to reach kVip.
    void Answer(std::string login, test::ServeOptions options = {}) {
        server_.handle(
            kLoginPath, [login](const HttpRequestRecord&) { return HttpReply::Text(200, login); },
            options);
        server_.handle(kUserInfoPath, [](const HttpRequestRecord&) {
            return HttpReply::Text(200, R"({"status":1,"isVIP":1,"bDown":1})");
        });
    }

    // Opens the login window and runs the steps against it, one after the
    // other, until it closes. A window still open after the time limit is
    // closed, and the test fails.
    void Run(std::vector<Step> steps, std::chrono::milliseconds limit = 20s) {
        // Once the window has shown, the ticker fires every 10 ms and runs as many consecutive
        // steps as report done. A step returning false is retried on the next tick, which is how
        // Until waits. finished is true only after every step has run.
        std::size_t next = 0;
        bool finished = false;
        QTimer ticker;
        ticker.setInterval(10);
        CLoginWnd* window = nullptr;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // window stays null until the shown observer fires, so no step runs before the window
            // exists.
            while (window != nullptr && next < steps.size() && steps[next](*window)) {
                ++next;
            }
            finished = next == steps.size();
        });
        DuiLib::HWND handle = 0;
        CLoginWnd::SetShownObserver([&](CLoginWnd& shown) {
            window = &shown;
            handle = shown.GetHWND();
            ticker.start();
        });
        QTimer guard;
        guard.setSingleShot(true);
        // The guard fires only while ShowLogin is still blocking after limit. It records a failure
        // and destroys the window so the modal loop returns and the test can go on.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the login window was still open at step " << next;
            if (pf::IsWindow(handle)) {
                DuiLib::DestroyWindow(handle);
            }
        });
        guard.start(limit);
        CLoginWnd::ShowLogin(0, *session_);
        // Both timers stop and window is cleared as soon as ShowLogin returns, because their
        // lambdas hold references to locals of this frame and the window may no longer exist.
        guard.stop();
        ticker.stop();
        window = nullptr;
        // A window that closed before the last step leaves finished false, and next names the step
        // it reached.
        EXPECT_TRUE(finished) << "the window closed before step " << next;
        EXPECT_FALSE(pf::IsWindow(handle));
    }

    // Steps.
    static Step Type(const char* control, std::string text) {
        // Type reports done even when the control is missing, after recording the failure, so a
        // wrong name does not stall Run until the guard fires.
        return [control, text](CLoginWnd& window) {
            DuiLib::CControlUI* edit = window.FindControl(control);
            EXPECT_NE(edit, nullptr) << control;
            if (edit != nullptr) {
                edit->SetText(text.c_str());
            }
            return true;
        };
    }
    static Step Press(const char* button, int times = 1) {
        return [button, times](CLoginWnd& window) {
            auto* control = dynamic_cast<DuiLib::CButtonUI*>(window.FindControl(button));
            EXPECT_NE(control, nullptr) << button;
            // times activates the button repeatedly within one tick, so a second press can land
            // before any reply could have arrived.
            for (int i = 0; control != nullptr && i < times; ++i) {
                control->Activate();
            }
            return true;
        };
    }
    // The Return key as the edit's widget receives it.
    static Step PressReturnIn(const char* edit) {
        return [edit](CLoginWnd& window) {
            DuiLib::CControlUI* control = window.FindControl(edit);
            EXPECT_NE(control, nullptr) << edit;
            // sendEvent delivers the key straight to the edit's widget, so the window needs no
            // focus for this step.
            if (control != nullptr && control->GetWidget() != nullptr) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(control->GetWidget(), &press);
            }
            return true;
        };
    }
    // A condition already has the Step shape: it returns false until it holds, and Run retries it
    // on every tick.
    static Step Until(std::function<bool(CLoginWnd&)> condition) { return condition; }
    static Step Check(std::function<void(CLoginWnd&)> check) {
        return [check](CLoginWnd& window) {
            check(window);
            return true;
        };
    }
    static Step Close() {
        return [](CLoginWnd& window) {
            window.Close();
            return true;
        };
    }
    static bool LoginEnabled(CLoginWnd& window) { return window.FindControl("lobtn")->IsEnabled(); }

    std::string Stored(const char* key) {
        return pf::GetPrivateProfileString("User", key, "<none>", pf::SettingsPath());
    }

    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    // server_ is declared above this member and is therefore built first, so its port is known
    // when the mapping string is made.
    test::ScopedEnv connectTo_{"ZUNVO_CONNECT_TO", std::string(kHost) + ":8080:127.0.0.1:" +
                                                       std::to_string(server_.port())};
    // At one second, a server that never answers makes the HTTP client give up quickly, which the
    // responsive-window test waits for; another test raises it to 30 with its own ScopedEnv.
    test::ScopedEnv stall_{"ZUNVO_HTTP_STALL_SECONDS", "1"};
    std::unique_ptr<online::AccountSession> session_;
    SystemBoxes boxes_;
};

TEST_F(LoginWndTest, AnAcceptedLoginClosesTheWindowAndIsStored) {
    Answer(R"({"status":1,"uid":"12","info":"登录成功"})");
    Run({Type("edit_username", "观众"), Type("edit_password", "pa&ss"), Press("lobtn")});
    EXPECT_TRUE(boxes_.seen.empty());
    EXPECT_EQ(Stored("username"), "观众");
    // The password is stored in the form EncryptPassword gives, not as typed.
    EXPECT_EQ(Stored("pwd"), zunvo::EncryptPassword("pa&ss"));
    EXPECT_EQ(Stored("uid"), "12");
    // kVip needs the follow-up user-info request to complete as well, so the state is polled
    // rather than read at once.
    EXPECT_TRUE(test::PumpUntil([&] { return session_->State() == AccountState::kVip; }, 10s));
}

TEST_F(LoginWndTest, ReturnInThePasswordSubmits) {
    Answer(R"({"status":1,"uid":"12"})");
    Run({Type("edit_username", "user"), Type("edit_password", "secret"),
         PressReturnIn("edit_password")});
    // ASSERT_GE guards the index into requests() below.
    ASSERT_GE(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].path, kLoginPath);
    EXPECT_EQ(Stored("uid"), "12");
}

TEST_F(LoginWndTest, WhatIsNotAnAcceptanceIsShownAndTheWindowStays) {
    struct Case {
        const char* name;
        std::string reply;
        const char* user;
        std::vector<std::pair<std::string, std::string>> boxes;
        bool asksTheService;
    };
    // Each case expects exactly one box. asksTheService tells whether the server should see a
    // request at all: an empty name is turned away before sending, while a refusal and a non-JSON
    // reply both reach the server.
    const Case cases[] = {
        {"refused",
         R"({"status":0,"info":"用户名或密码错误"})",
         "user",
         {{"提示", "用户名或密码错误"}},
         true},
        {"not JSON", "Service Unavailable", "user", {{"提示", "网络错误"}}, true},
        {"empty name", R"({"status":1,"uid":"1"})", "", {{"提示", "用户名和密码不能为空"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture and its server are shared by all cases, so the box log and the request log
        // are cleared and the handlers registered again each time.
        boxes_.seen.clear();
        server_.clearRequests();
        Answer(c.reply);
        Run({Type("edit_username", c.user), Type("edit_password", "secret"), Press("lobtn"),
             Until([&](CLoginWnd&) { return boxes_.seen.size() == c.boxes.size(); }),
             // The window is still there for another try, its button usable.
             Until(LoginEnabled), Close()});
        EXPECT_EQ(boxes_.seen, c.boxes);
        EXPECT_EQ(server_.requestCount(), c.asksTheService ? 1u : 0u);
        // No failed attempt leaves a stored password.
        EXPECT_EQ(Stored("pwd"), "<none>");
    }
}

TEST_F(LoginWndTest, ARequestRunsAloneAndTheWindowStaysResponsive) {
    // The reply never comes; the HTTP client gives up after a second.
    Answer("{}", test::ServeOptions::Silent());
    // Two activations in one tick must still produce a single request, and Until waits until that
    // request is seen with the button disabled.
    Run({Type("edit_username", "user"), Type("edit_password", "secret"), Press("lobtn", 2),
         Until([&](CLoginWnd& w) { return server_.requestCount() == 1 && !LoginEnabled(w); }),
         // A second press while it runs starts nothing.
         Press("lobtn"), Check([&](CLoginWnd&) { EXPECT_TRUE(session_->LoginRunning()); }),
         // The button comes back when the transfer has failed; no box for that.
         Until(LoginEnabled), Close()});
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_TRUE(boxes_.seen.empty());
    EXPECT_FALSE(session_->LoginRunning());
}

TEST_F(LoginWndTest, ClosingTheWindowDropsTheRunningRequest) {
    // The acceptance would come after the window closed.
    Answer(R"({"status":1,"uid":"12"})", test::ServeOptions::Slow(10));
    // Raising the stall limit to 30 seconds keeps the client from giving up on its own, so only
    // closing the window can end the request.
    test::ScopedEnv patient("ZUNVO_HTTP_STALL_SECONDS", "30");
    Run({Type("edit_username", "user"), Type("edit_password", "secret"), Press("lobtn"),
         Until([&](CLoginWnd&) { return server_.requestCount() == 1; }), Press("closebtn")});
    EXPECT_FALSE(session_->LoginRunning());
    // Four seconds give a late reply time to arrive; the session must stay logged out and nothing
    // may be stored.
    test::PumpFor(4s);
    EXPECT_EQ(session_->State(), AccountState::kLoggedOut);
    EXPECT_EQ(Stored("pwd"), "<none>");
    EXPECT_TRUE(boxes_.seen.empty());
}

TEST_F(LoginWndTest, TheForumLinksOpenInTheBrowser) {
    test::ScopedEnv forum("ZUNVO_FORUM_HOST", "forum.test");
    std::vector<std::string> opened;
    pf::SetShellOpenRecorder([&](const std::string& target) { opened.push_back(target); });
    // Until lets both recorded opens arrive before the window is closed.
    Run({Press("btnReg"), Press("btnFgt"), Until([&](CLoginWnd&) { return opened.size() == 2; }),
         Close()});
    pf::SetShellOpenRecorder(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://forum.test/bbs/member.php?mod=register",
                                                "http://forum.test/bbs/forum.php"}));
}

TEST_F(LoginWndTest, TheNameIsTypedFirstAndThePasswordIsHidden) {
    // The first step waits until the username edit's widget holds focus; the 5 s limit fails the
    // test if it never does.
    Run({Until([](CLoginWnd& w) {
             QWidget* focus = QApplication::focusWidget();
             return focus != nullptr && focus == w.FindControl("edit_username")->GetWidget();
         }),
         Check([](CLoginWnd& w) {
             auto* password = dynamic_cast<DuiLib::CEditUI*>(w.FindControl("edit_password"));
             ASSERT_NE(password, nullptr);
             EXPECT_TRUE(password->IsPasswordMode());
             EXPECT_EQ(w.FindControl("lobtn")->GetText(), "登录");
         }),
         Close()},
        5s);
}

}  // namespace
}  // namespace zunvo::windows

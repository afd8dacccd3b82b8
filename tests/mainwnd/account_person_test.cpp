// A person at the real client, on a private X server, against the reference
// service: logs in from the caption's 登录 button by typing and clicking with
// xdotool, sees the name in the caption (red for a VIP account, grey
// otherwise), meets the service's message for a wrong password, and is logged
// in again after a restart. Screenshots go to build/screenshots.
//
// Where to click is worked out from the skin itself: the test lays out the
// same XML at the same size in its own (offscreen) process and asks the
// controls for their rectangles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "online/credentials.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/desktop_driver.h"
#include "support/embedded_skin.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/skin_probe.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "toolkit/toolkit.h"

namespace zunvo::mainwnd {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kHost = "api.person.test";
constexpr const char* kVipName = "影迷";
constexpr const char* kMemberName = "访客";
constexpr const char* kPassword = "zunvo";

using test::ClickCentre;
using test::ControlRects;
using test::Geometry;
using test::Key;
using test::PixelsLike;
using test::Shot;
using test::SkinFile;
using test::Type;
using test::WaitForWindow;
using test::WindowGone;
using test::WindowSize;
using test::WindowsOf;

// The caption laid out at the main window's width.
std::vector<DuiLib::RECT> CaptionRects(int width, const std::vector<const char*>& names,
                                       bool loggedIn) {
    const std::string xml = "<Window size=\"" + std::to_string(width) + ",40\">" +
                            SkinFile("Caption.xml") + "</Window>";
    if (loggedIn) {
        return ControlRects(xml, width, 40, names, {"loginLayout"}, {"btnLogin"});
    }
    return ControlRects(xml, width, 40, names);
}

using test::ShellSucceeds;

constexpr QRgb kRed = qRgb(0xFF, 0x00, 0x00);
constexpr QRgb kGrey = qRgb(0x8F, 0x99, 0xA4);

// ---- The client ----------------------------------------------------------------

class AccountPersonTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ServiceLauncher::Options options;
        options.extraArguments = {
            "--add-user",
            std::string(kVipName) + ":" + kPassword + ":1:1",
            "--add-user",
            std::string(kMemberName) + ":" + kPassword + ":0:1",
        };
        service_.emplace(options);
        host_.emplace("ZUNVO_SERVICE_HOST", kHost);
        connectTo_.emplace("ZUNVO_CONNECT_TO", std::string(kHost) + ":8080:127.0.0.1:" +
                                                   std::to_string(service_->Port8080()));
        display_.emplace(1280, 800);
        ASSERT_TRUE(display_->Ok()) << display_->Error();
        ASSERT_TRUE(fs::exists(test::ProgramDir() / "zunvo影音")) << "the client is not built";
    }

    // Starts the client and waits for its main window.
    Geometry StartClient() {
        client_.reset();
        client_.emplace(test::BuildDir() / "screenshots" / "account-person-client.log");
        EXPECT_GT(client_->Pid(), 0);
        const std::optional<Geometry> main = test::WaitForMainWindow(client_->Pid(), 30s);
        EXPECT_TRUE(main.has_value()) << "the main window did not show";
        // Let the first paint and the start-up worker settle.
        test::PumpFor(1500ms);
        return main.value_or(Geometry{});
    }

    // Opens the login window from the caption; its geometry.
    std::optional<Geometry> OpenLoginWindow(const Geometry& main) {
        const auto rects = CaptionRects(main.width, {"btnLogin"}, false);
        ClickCentre(main, rects[0]);
        const auto login = WaitForWindow(client_->Pid(), loginSize_.cx, loginSize_.cy, 20s);
        EXPECT_TRUE(login.has_value()) << "the login window did not open from 登录";
        return login;
    }

    void TypeInto(const Geometry& login, const DuiLib::RECT& field, const std::string& text) {
        ClickCentre(login, field);
        Key("ctrl+a BackSpace");
        Type(text);
    }

    // The caption's name label on a screenshot: (red pixels, grey pixels).
    std::pair<int, int> NameColours(const Geometry& main, const std::string& shotName) {
        const QImage shot = Shot(shotName);
        const auto rects = CaptionRects(main.width, {"vipname"}, true);
        return {PixelsLike(shot, rects[0], main, kRed), PixelsLike(shot, rects[0], main, kGrey)};
    }

    std::string Stored(const char* key) {
        return pf::GetPrivateProfileString("User", key, "<none>", pf::SettingsPath());
    }

    test::ScopedTestHome home_;
    std::optional<test::ServiceLauncher> service_;
    std::optional<test::ScopedEnv> host_;
    std::optional<test::ScopedEnv> connectTo_;
    std::optional<test::XvfbDisplay> display_;
    std::optional<test::ClientProcess> client_;
    const DuiLib::SIZE loginSize_ = WindowSize(SkinFile("Login.xml"));
};

TEST_F(AccountPersonTest, VipLogsInAfterAWrongPasswordAndIsLoggedInAgainAfterARestart) {
    const std::string loginXml = SkinFile("Login.xml");
    const auto fields = ControlRects(loginXml, loginSize_.cx, loginSize_.cy,
                                     {"edit_username", "edit_password", "lobtn"});

    Geometry main = StartClient();
    ASSERT_GT(main.width, 0);
    Shot("account-1-logged-out");
    auto login = OpenLoginWindow(main);
    ASSERT_TRUE(login);

    // A wrong password: the service's message, and the window stays.
    TypeInto(*login, fields[0], kVipName);
    TypeInto(*login, fields[1], "wrong-password");
    Shot("account-2-login-typed");
    ClickCentre(*login, fields[2]);
    // The box's title is "提示" (the platform may add the program's name).
    const std::string box = "xdotool search --onlyvisible --name '^提示'";
    ASSERT_TRUE(
        test::PollUntil([&] { return ShellSucceeds(box + " >/dev/null 2>&1"); }, 10s, 100ms))
        << "no message box for the refused login";
    test::PumpFor(300ms);
    Shot("account-3-wrong-password");
    ShellSucceeds(box + " windowfocus --sync key Return >/dev/null 2>&1");
    ASSERT_TRUE(
        test::PollUntil([&] { return !ShellSucceeds(box + " >/dev/null 2>&1"); }, 10s, 100ms))
        << "the message box did not close";
    EXPECT_FALSE(WindowGone(login->window)) << "the login window closed after a refusal";
    EXPECT_EQ(Stored("pwd"), "<none>");

    // The right password: the window closes and the caption shows the name in red.
    TypeInto(*login, fields[1], kPassword);
    ClickCentre(*login, fields[2]);
    ASSERT_TRUE(test::PollUntil([&] { return WindowGone(login->window); }, 10s, 100ms))
        << "the login window stayed open";
    ASSERT_TRUE(
        test::PollUntil([&] { return NameColours(main, "account-4-vip").first > 20; }, 10s, 200ms))
        << "the caption does not show a red name";
    EXPECT_EQ(Stored("username"), kVipName);
    EXPECT_EQ(DecryptPassword(Stored("pwd")), kPassword);
    EXPECT_NE(Stored("uid"), "<none>");

    // A restart is logged in again, without a window.
    client_->Stop();
    main = StartClient();
    ASSERT_TRUE(test::PollUntil([&] { return NameColours(main, "account-5-restarted").first > 20; },
                                15s, 300ms))
        << "the restarted client does not show the VIP name";
    EXPECT_TRUE(WindowsOf(client_->Pid()).size() >= 1);
    EXPECT_FALSE(WaitForWindow(client_->Pid(), loginSize_.cx, loginSize_.cy, 500ms));
}

TEST_F(AccountPersonTest, AMemberWithoutVipIsShownInGrey) {
    const auto fields = ControlRects(SkinFile("Login.xml"), loginSize_.cx, loginSize_.cy,
                                     {"edit_username", "edit_password", "lobtn"});
    Geometry main = StartClient();
    ASSERT_GT(main.width, 0);
    auto login = OpenLoginWindow(main);
    ASSERT_TRUE(login);
    TypeInto(*login, fields[0], kMemberName);
    TypeInto(*login, fields[1], kPassword);
    ClickCentre(*login, fields[2]);
    ASSERT_TRUE(test::PollUntil([&] { return WindowGone(login->window); }, 10s, 100ms));
    std::pair<int, int> colours;
    ASSERT_TRUE(test::PollUntil(
        [&] {
            colours = NameColours(main, "account-6-member");
            return colours.second > 20;
        },
        10s, 200ms))
        << "the caption does not show a grey name";
    EXPECT_EQ(colours.first, 0);
    EXPECT_EQ(Stored("username"), kMemberName);
}

}  // namespace
}  // namespace zunvo::mainwnd

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // This process lays out the skin offscreen; the client it starts runs on
    // the private X server each test makes.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

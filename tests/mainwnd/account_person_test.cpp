// A person at the real client, on a private X server, against the reference
// service: logs in from the caption's 登录 button by typing and clicking with
// xdotool, sees the name in the caption (red for a VIP account, grey
// otherwise), meets the service's message for a wrong password, and is logged
// in again after a restart. Screenshots go to build/screenshots.
//
// Where to click is worked out from the skin itself: the test lays out the
// same XML at the same size in its own (offscreen) process and asks the
// controls for their rectangles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "toolkit/toolkit.h"

extern char** environ;

namespace zunvo::mainwnd {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kHost = "api.person.test";
constexpr const char* kVipName = "影迷";
constexpr const char* kMemberName = "访客";
constexpr const char* kPassword = "zunvo";

// ---- Where the skin puts a control -------------------------------------------

// A window built from layout text, only to read where its controls are.
class LayoutProbe : public DuiLib::WindowImplBase {
public:
    explicit LayoutProbe(std::string xml) : xml_(std::move(xml)) {}
    DuiLib::CControlUI* Find(const char* name) { return m_PaintManager.FindControl(name); }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return xml_; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return "LayoutProbe"; }

private:
    std::string xml_;
};

std::string SkinFile(const char* name) {
    std::string text = test::ReadFileBytes(test::SourceDir() / "skin" / "client" / name);
    // Drop the XML declaration, so the text can be wrapped.
    if (text.rfind("<?xml", 0) == 0) {
        text = text.substr(text.find("?>") + 2);
    }
    // Layout text starts at its first tag.
    return text.substr(std::min(text.find('<'), text.size()));
}

// The rectangle of each named control when `xml` is laid out at width x height.
std::vector<DuiLib::RECT> ControlRects(const std::string& xml, int width, int height,
                                       const std::vector<const char*>& names,
                                       const std::vector<const char*>& show = {},
                                       const std::vector<const char*>& hide = {}) {
    LayoutProbe probe(xml);
    probe.Create(0, "probe", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, width, height);
    probe.ResizeClient(width, height);
    for (const char* name : show) {
        probe.Find(name)->SetVisible(true);
    }
    for (const char* name : hide) {
        probe.Find(name)->SetVisible(false);
    }
    probe.ShowWindow(true, false);
    test::PumpFor(100ms);
    std::vector<DuiLib::RECT> rects;
    for (const char* name : names) {
        DuiLib::CControlUI* control = probe.Find(name);
        EXPECT_NE(control, nullptr) << name;
        rects.push_back(control != nullptr ? control->GetPos() : DuiLib::RECT{});
    }
    probe.DestroyWindow();
    test::PumpFor(20ms);
    return rects;
}

// The size a layout's Window element gives.
DuiLib::SIZE WindowSize(const std::string& xml) {
    DuiLib::SIZE size{0, 0};
    const auto at = xml.find("size=\"");
    if (at != std::string::npos) {
        int width = 0;
        int height = 0;
        if (std::sscanf(xml.c_str() + at + 6, "%d,%d", &width, &height) == 2) {
            size = {width, height};
        }
    }
    return size;
}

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

// ---- The X server through xdotool ------------------------------------------------

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        pclose(pipe);
    }
    return text;
}

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

struct Geometry {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> GeometryOf(unsigned long window) {
    std::istringstream lines(
        Output("xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null"));
    Geometry g;
    g.window = window;
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") {
            g.x = value, ++found;
        } else if (key == "Y") {
            g.y = value, ++found;
        } else if (key == "WIDTH") {
            g.width = value, ++found;
        } else if (key == "HEIGHT") {
            g.height = value, ++found;
        }
    }
    return found == 4 ? std::optional<Geometry>(g) : std::nullopt;
}

// The visible windows of a process, with their geometry.
std::vector<Geometry> WindowsOf(pid_t pid) {
    std::vector<Geometry> windows;
    std::istringstream ids(
        Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    unsigned long id = 0;
    while (ids >> id) {
        if (auto g = GeometryOf(id); g && g->width > 1 && g->height > 1) {
            windows.push_back(*g);
        }
    }
    return windows;
}

// The visible window of `pid` of exactly this size.
std::optional<Geometry> WaitForWindow(pid_t pid, int width, int height,
                                      std::chrono::milliseconds limit = 20s) {
    std::optional<Geometry> found;
    test::PollUntil(
        [&] {
            for (const Geometry& g : WindowsOf(pid)) {
                if (g.width == width && g.height == height) {
                    found = g;
                    return true;
                }
            }
            return false;
        },
        limit, 100ms);
    return found;
}

bool WindowGone(unsigned long window) {
    const std::string state = Output("xwininfo -id " + std::to_string(window) + " 2>&1");
    return state.find("IsViewable") == std::string::npos;
}

void ClickAt(int x, int y) {
    Shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
          " click 1 >/dev/null 2>&1");
}

void ClickCentre(const Geometry& window, const DuiLib::RECT& rect) {
    ClickAt(window.x + (rect.left + rect.right) / 2, window.y + (rect.top + rect.bottom) / 2);
}

void Type(const std::string& text) {
    Shell("xdotool type --delay 40 -- '" + text + "' >/dev/null 2>&1");
}

void Key(const std::string& keys) {
    Shell("xdotool key --delay 40 " + keys + " >/dev/null 2>&1");
}

// ---- Reading the screen ---------------------------------------------------------

// Screenshot of the whole screen, loaded.
QImage Shot(const std::string& name) {
    const std::string path = test::SaveScreenshot(name);
    EXPECT_FALSE(path.empty()) << name;
    return QImage(QString::fromStdString(path));
}

// Pixels in the rectangle close to `rgb` (each channel within 40).
int PixelsLike(const QImage& image, const DuiLib::RECT& rect, const Geometry& at, QRgb rgb) {
    int count = 0;
    for (int y = at.y + rect.top; y < at.y + rect.bottom; ++y) {
        for (int x = at.x + rect.left; x < at.x + rect.right; ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
                continue;
            }
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(rgb)) < 40 && std::abs(qGreen(p) - qGreen(rgb)) < 40 &&
                std::abs(qBlue(p) - qBlue(rgb)) < 40) {
                ++count;
            }
        }
    }
    return count;
}

constexpr QRgb kRed = qRgb(0xFF, 0x00, 0x00);
constexpr QRgb kGrey = qRgb(0x8F, 0x99, 0xA4);

// ---- The client ----------------------------------------------------------------

class Client {
public:
    Client() {
        const std::string program = (test::ProgramDir() / "zunvo影音").string();
        log_ = test::BuildDir() / "screenshots" / "account-person-client.log";
        fs::create_directories(log_.parent_path());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Client() { Stop(); }
    pid_t Pid() const { return pid_; }
    void Stop() {
        if (pid_ > 0) {
            test::StopChildProcess(pid_, 5s);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    fs::path log_;
};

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
        client_.emplace();
        EXPECT_GT(client_->Pid(), 0);
        std::optional<Geometry> main;
        test::PollUntil(
            [&] {
                for (const Geometry& g : WindowsOf(client_->Pid())) {
                    if (g.width >= 700 && g.height >= 400) {
                        main = g;
                        return true;
                    }
                }
                return false;
            },
            30s, 200ms);
        EXPECT_TRUE(main.has_value()) << "the main window did not show";
        // Let the first paint and the start-up worker settle.
        test::PumpFor(1500ms);
        return main.value_or(Geometry{});
    }

    // Opens the login window from the caption; its geometry.
    std::optional<Geometry> OpenLoginWindow(const Geometry& main) {
        const auto rects = CaptionRects(main.width, {"btnLogin"}, false);
        ClickCentre(main, rects[0]);
        const auto login = WaitForWindow(client_->Pid(), loginSize_.cx, loginSize_.cy);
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
    std::optional<Client> client_;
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
    ASSERT_TRUE(test::PollUntil([&] { return Shell(box + " >/dev/null 2>&1"); }, 10s, 100ms))
        << "no message box for the refused login";
    test::PumpFor(300ms);
    Shot("account-3-wrong-password");
    Shell(box + " windowfocus --sync key Return >/dev/null 2>&1");
    ASSERT_TRUE(test::PollUntil([&] { return !Shell(box + " >/dev/null 2>&1"); }, 10s, 100ms))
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
    const zunvo::toolkit::ResourceBlob* skin = zunvo::toolkit::FindResource(130, "ZIPRES");
    if (skin == nullptr ||
        !DuiLib::CPaintManagerUI::SetResourceZip(skin->data, static_cast<unsigned>(skin->size))) {
        std::fprintf(stderr, "the client skin is not embedded in this test program\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}

/*
 * Tests the main window, CMainWnd, built as a real window around a FakePlayer and a
 * running-download callback. The fixture creates and shows the window in SetUp and destroys it in
 * TearDown only if it still exists, since some tests let it quit. Tests drive it by button
 * activation, the key filter, sent or posted messages, tray signals and a second client process,
 * then check control visibility, texts and the player's counters. Message boxes and the login
 * window are answered through shown observers that close or click them a little later. Two
 * standalone tests at the end build their own window with different services.
 */
#include "mainwnd/main_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "app/tray_icon.h"
#include "fake_player.h"
#include "gui_test_util.h"
#include "mainwnd/play_panel_presenter.h"
#include "platform/client_messages.h"
#include "platform/deployment.h"
#include "platform/instance_channel.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "windows/login_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {
namespace {

namespace pf = zunvo::platform;
using zunvo::test::PumpFor;
using zunvo::test::PumpUntil;
using namespace std::chrono_literals;

class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainWndServices services;
        services.player = &player_;
        // The lambda reads runningDownloads_ each time it is called, so a test can set the count
        // after the window exists.
        services.runningDownloads = [this] { return runningDownloads_; };
        window_ = new CMainWnd(services);
        handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                  DuiLib::WS_EX_WINDOWEDGE | DuiLib::WS_EX_ACCEPTFILES, 0, 0, 0, 0);
        ASSERT_NE(handle_, 0u);
        window_->ShowWindow(true, true);
        // Pumping lets the shown window finish its first layout before any control is checked.
        PumpFor(50ms);
    }

    void TearDown() override {
        // The observer is cleared first, because it captures locals of the test that has just
        // ended.
        windows::CMessageBox::SetShownObserver(nullptr);
        // A test that chose to quit has already destroyed the window, and destroying it twice is
        // avoided.
        if (Alive()) {
            DuiLib::DestroyWindow(handle_);
        }
        PumpFor(50ms);
        zunvo::test::DrainQuit();
    }

    bool Alive() const { return pf::IsWindow(handle_); }
    bool Visible() const { return DuiLib::IsWindowVisible(handle_); }
    DuiLib::CControlUI* Control(const char* name) const {
        DuiLib::CControlUI* control = window_->FindControl(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    void Click(const char* name) {
        // dynamic_cast gives null for a control that is not a button, which fails the test instead
        // of crashing.
        auto* button = dynamic_cast<DuiLib::CButtonUI*>(Control(name));
        ASSERT_NE(button, nullptr) << name;
        button->Activate();
        // The 80 ms pump lets handlers posted by the activation run before the test checks
        // anything.
        PumpFor(80ms);
    }
    void SetCloseQuits(int value) {
        // bColse 0 makes the close button hide the window into the tray, 1 makes it quit, as the
        // close tests below show.
        pf::WritePrivateProfileString("Config", "bColse", std::to_string(value),
                                      pf::SettingsPath());
    }
    // A key press as the toolkit hands it to the window's key filters.
    void PressKey(pf::WPARAM virtualKey) {
        DuiLib::LRESULT result = 0;
        // Calls the window's pre-message filter directly, skipping the system queue; the handler's
        // result is ignored.
        window_->Manager().PreMessageHandler(pf::WM_KEYDOWN, virtualKey, 0, result);
        PumpFor(20ms);
    }
    int CurrentPage() const {
        // Page 0 is the play page; the caption tab test maps tabLib, tabZi and tabyidian to pages
        // 1, 2 and 3.
        return static_cast<DuiLib::CTabLayoutUI*>(window_->FindControl("tabCaption"))->GetCurSel();
    }

    zunvo::test::ScopedTestHome home_;
    FakePlayer player_;
    int runningDownloads_ = 0;
    // The hash road's requests go nowhere: refused at once.
    test::ScopedEnv refused_{"ZUNVO_CONNECT_TO", pf::ServiceHost() + ":80:127.0.0.1:1," +
                                                     pf::ServiceHost() + ":8080:127.0.0.1:1"};
    CMainWnd* window_ = nullptr;
    pf::HWND handle_ = 0;
};

TEST_F(MainWndTest, InitialisationWritesTheVersionAndSetsTheStartState) {
    // Creating the window writes the version keys to the settings file, so they are present before
    // any test step.
    EXPECT_EQ(pf::GetPrivateProfileInt("Version", "VERSION", 0, pf::SettingsPath()), 30);
    EXPECT_EQ(pf::GetPrivateProfileString("Version", "VERSION_NAME", "", pf::SettingsPath()),
              "2.7.1");
    struct Expect {
        const char* name;
        bool visible;
    };
    // Each entry gives a control's expected visibility right after start; the name is printed on a
    // mismatch.
    for (const Expect& e :
         {Expect{"ctnPlaylist", false}, Expect{"btnPlaylistHide", false},
          Expect{"btnPlaylistShow", true}, Expect{"preBtn", false}, Expect{"nextBtn", false},
          Expect{"btnOpenZIMU", false}, Expect{"btnMenu", false}, Expect{"btnGo", false},
          Expect{"restorebtn", false}, Expect{"loginLayout", false}, Expect{"wndMedia", false},
          Expect{"ctnClient", true}, Expect{"btnPause", false}, Expect{"ctnSlider", false}}) {
        EXPECT_EQ(Control(e.name)->IsVisible(), e.visible) << e.name;
    }
    EXPECT_FALSE(Control("btnStop")->IsEnabled());
    EXPECT_FALSE(Control("btnScreenFull")->IsEnabled());
    // The start volume 80 is applied to both the slider and the player.
    EXPECT_EQ(static_cast<DuiLib::CSliderUI*>(Control("sliderVol"))->GetValue(), 80);
    EXPECT_EQ(player_.starts, 1);
    EXPECT_EQ(player_.volume, 80);
    // The window prepares the engine with -1 once the start has succeeded.
    EXPECT_EQ(player_.prepared, -1);
    EXPECT_EQ(CurrentPage(), 0);
    EXPECT_EQ(window_->AccountState(), CMainWnd::kLoggedOut);
}

TEST_F(MainWndTest, CloseHidesWhenCloseDoesNotQuit) {
    SetCloseQuits(0);
    // The state the fake reports for playing, so closing has something to pause.
    player_.state = 5;
    window_->PlayPanel().SetPlayButtons(false);
    Click("closebtn");
    EXPECT_TRUE(Alive());
    EXPECT_FALSE(Visible());
    EXPECT_EQ(player_.pauses, 1);
    // The close pauses the player and switches the row to the play button.
    EXPECT_TRUE(Control("btnPlay")->IsVisible());
    EXPECT_FALSE(Control("btnPause")->IsVisible());
}

TEST_F(MainWndTest, CloseWithRunningDownloadsAsksAndHideKeepsTheProgram) {
    struct CloseCase {
        const char* press;
        bool expectAlive;
    };
    // Closing the box with its own close button counts as hide, like cancel; btn_ok quits, and it
    // is last, so only that case destroys the window.
    for (const CloseCase& c :
         {CloseCase{"btn_cancel", true}, CloseCase{"closebtn", true}, CloseCase{"btn_ok", false}}) {
        // Rebuilds the window if the previous case left it destroyed, which with btn_ok last
        // happens only when an earlier case failed.
        if (!Alive()) {
            SetUp();
        }
        window_->ShowWindow(true, true);
        SetCloseQuits(1);
        runningDownloads_ = 2;
        std::string text, ok, cancel;
        windows::CMessageBox::SetShownObserver([&](windows::CMessageBox& box) {
            text = box.FindControl("message_text")->GetText();
            ok = box.FindControl("btn_ok")->GetText();
            cancel = box.FindControl("btn_cancel")->GetText();
            const DuiLib::HWND target = box.GetHWND();
            // The press is copied out of the loop element, and since it points to a string literal
            // the 30 ms timer can read it after this callback has returned.
            const char* press = c.press;
            QTimer::singleShot(30, [target, press] { zunvo::test::ClickInBox(target, press); });
        });
        Click("closebtn");
        // Either outcome ends the wait: destroyed when the box quits, hidden when it hides.
        PumpUntil([&] { return !Alive() || !Visible(); }, 3s);
        EXPECT_EQ(text, "有下载任务进行中，建议隐藏到后台") << c.press;
        EXPECT_EQ(ok, "退出");
        EXPECT_EQ(cancel, "隐藏");
        EXPECT_EQ(Alive(), c.expectAlive) << c.press;
        if (c.expectAlive) {
            EXPECT_FALSE(Visible()) << c.press;
        }
    }
}

TEST_F(MainWndTest, CloseQuitsAtOnceWithoutRunningDownloads) {
    SetCloseQuits(1);
    runningDownloads_ = 0;
    int boxes = 0;
    // With no running downloads no box should appear; the observer still closes any box so a stray
    // one cannot block the test.
    windows::CMessageBox::SetShownObserver([&](windows::CMessageBox& box) {
        ++boxes;
        box.PostMessage(pf::WM_CLOSE);
    });
    Click("closebtn");
    EXPECT_TRUE(PumpUntil([&] { return !Alive(); }, 3s));
    EXPECT_EQ(boxes, 0);
}

TEST_F(MainWndTest, TrayActivationShowsTheWindowWithMaxButton) {
    app::TrayIcon tray(handle_, QIcon());
    Click("closebtn");  // bColse 0: hidden into the tray
    ASSERT_FALSE(Visible());
    // Leaves the caption in the maximised layout, so the test can check that activation resets it.
    Control("maxbtn")->SetVisible(false);
    Control("restorebtn")->SetVisible(true);
    // A trigger activation is a left click on the icon.
    emit tray.Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(PumpUntil([&] { return Visible(); }, 3s));
    PumpFor(50ms);
    EXPECT_TRUE(Control("maxbtn")->IsVisible());
    EXPECT_FALSE(Control("restorebtn")->IsVisible());
    EXPECT_EQ(tray.Icon().toolTip(), QString::fromUtf8("zunvo影音"));
}

TEST_F(MainWndTest, TrayRightClickOpensTheTrayMenuAboveTheCursor) {
    app::TrayIcon tray(handle_, QIcon());
    emit tray.Icon().activated(QSystemTrayIcon::Context);
    QWidget* menu = nullptr;
    PumpUntil(
        [&] {
            // The tray menu is found as the visible top-level widget of 140 by 138 pixels that is
            // not the main window.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top != window_->GetWidget()->window() &&
                    top->size() == QSize(140, 138)) {
                    menu = top;
                }
            }
            return menu != nullptr;
        },
        3s);
    ASSERT_NE(menu, nullptr) << "menu.xml did not open";
    DuiLib::POINT cursor;
    DuiLib::GetCursorPos(&cursor);
    EXPECT_EQ(menu->x(), cursor.x);
    // The menu opens with its left edge at the cursor and its top 94 pixels above it.
    EXPECT_EQ(menu->y(), cursor.y - 94);
    menu->close();
}

TEST_F(MainWndTest, TrayMenuQuitEndsTheLoopWithoutClosingTheWindow) {
    runningDownloads_ = 3;
    // The tray menu's quit item ends the loop directly, asking nothing even with three downloads
    // running.
    window_->Manager().SendNotify(Control("btConfig"), "quit");
    QTimer safety;
    safety.setSingleShot(true);
    bool timedOut = false;
    // The safety timer ends the loop after 3 s if quit never arrives; timedOut then tells that
    // case apart from a real quit.
    QObject::connect(&safety, &QTimer::timeout, [&] {
        timedOut = true;
        pf::PostQuitMessage(0);
    });
    safety.start(3000);
    EXPECT_EQ(pf::RunMessageLoop(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(Alive());
}

TEST_F(MainWndTest, SystemCommands) {
    // Both the screen saver and monitor power commands are answered with 0, and the window stays
    // visible.
    EXPECT_EQ(pf::SendMessage(handle_, pf::WM_SYSCOMMAND, pf::SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(pf::SendMessage(handle_, pf::WM_SYSCOMMAND, pf::SC_MONITORPOWER, 2), 0);
    EXPECT_TRUE(Visible());
    pf::SendMessage(handle_, pf::WM_SYSCOMMAND, pf::SC_MAXIMIZE, 0);
    // Maximising may complete through later events, so the test pumps until the window reports
    // zoomed.
    ASSERT_TRUE(PumpUntil([&] { return DuiLib::IsZoomed(handle_); }, 1s));
    EXPECT_FALSE(Control("maxbtn")->IsVisible());
    EXPECT_TRUE(Control("restorebtn")->IsVisible());
    pf::SendMessage(handle_, pf::WM_SYSCOMMAND, pf::SC_RESTORE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !DuiLib::IsZoomed(handle_); }, 1s));
    EXPECT_TRUE(Control("maxbtn")->IsVisible());
    EXPECT_FALSE(Control("restorebtn")->IsVisible());
    // The system close runs the close logic: with bColse 0 it hides.
    pf::SendMessage(handle_, pf::WM_SYSCOMMAND, pf::SC_CLOSE, 0);
    PumpFor(50ms);
    EXPECT_TRUE(Alive());
    EXPECT_FALSE(Visible());
}

TEST_F(MainWndTest, ShowMainBringsAHiddenWindowBack) {
    window_->HideMainWindow();
    PumpFor(50ms);
    ASSERT_FALSE(Visible());
    // UM_SHOWMAIN is posted rather than sent, so the window only shows once the loop handles it.
    pf::PostMessage(handle_, pf::UM_SHOWMAIN, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return Visible(); }, 3s));
}

TEST_F(MainWndTest, EscapeAndTheTrayMenuHideHideAndPause) {
    player_.state = 5;
    PressKey(pf::VK_ESCAPE);
    PumpFor(50ms);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(player_.pauses, 1);
    // The window is shown again and the state reset to 5, since the first pause left the player in
    // state 3.
    window_->ShowWindow(true, true);
    player_.state = 5;
    // The tray menu's hihe item hides and pauses the same way the Escape key does.
    window_->Manager().SendNotify(Control("btConfig"), "hihe");
    PumpFor(50ms);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(player_.pauses, 2);
    EXPECT_TRUE(Alive());
}

TEST_F(MainWndTest, CopyDataPlaysTheTextAndSwitchesToThePlayPage) {
    // Starting on page 3 shows that the copy switches back to page 0.
    static_cast<DuiLib::CTabLayoutUI*>(Control("tabCaption"))->SelectItem(3);
    struct CopyCase {
        std::string bytes;  // as sent, terminating zero included when present
        std::string expected;
    };
    const CopyCase cases[] = {
        {std::string("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567\0", 61),
         "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
        // The web page hands links without the zero.
        {"magnet:?xt=urn:btih:89abcdef0123456789abcdef0123456789abcdef",
         "magnet:?xt=urn:btih:89abcdef0123456789abcdef0123456789abcdef"},
        {std::string("/home/用户/电影 1.torrent\0", 30), "/home/用户/电影 1.torrent"},
    };
    window_->SetAccountState(CMainWnd::kVip);
    for (const CopyCase& c : cases) {
        Control("editURL")->SetText("");
        // The byte count includes the zero where there is one; the window shows the same text with
        // or without it.
        pf::COPYDATASTRUCT data{0, static_cast<std::uint32_t>(c.bytes.size()), c.bytes.data()};
        EXPECT_EQ(pf::SendMessage(handle_, pf::WM_COPYDATA, 0, reinterpret_cast<pf::LPARAM>(&data)),
                  0);
        EXPECT_TRUE(PumpUntil(
            [&] { return Control("editURL")->GetText() == "正在播放:" + c.expected; }, 3s))
            << Control("editURL")->GetText();
        EXPECT_EQ(CurrentPage(), 0);
        EXPECT_TRUE(static_cast<DuiLib::COptionUI*>(Control("tabPlay"))->IsSelected());
    }
    // A copy with no bytes and no data is ignored and leaves the address box empty.
    pf::COPYDATASTRUCT empty{0, 0, nullptr};
    Control("editURL")->SetText("");
    pf::SendMessage(handle_, pf::WM_COPYDATA, 0, reinterpret_cast<pf::LPARAM>(&empty));
    PumpFor(50ms);
    EXPECT_EQ(Control("editURL")->GetText(), "");
}

TEST_F(MainWndTest, ASecondStartedProcessHandsItsLinkToTheFirst) {
    pf::InstanceChannel channel;
    // The channel listens under the window's class name and delivers to handle_, so the second
    // client finds this window.
    ASSERT_TRUE(channel.Listen(CMainWnd::kClassName, handle_));
    static_cast<DuiLib::CTabLayoutUI*>(Control("tabCaption"))->SelectItem(2);
    window_->HideMainWindow();
    window_->SetAccountState(CMainWnd::kVip);
    const std::string link = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
    QProcess second;
    second.setProgram(QString::fromUtf8(ZUNVO_TEST_CLIENT));
    // The link is wrapped in quotes, and the window is expected to show it without them.
    second.setArguments({QString::fromStdString("\"" + link + "\"")});
    second.start();
    ASSERT_TRUE(second.waitForStarted(5000))
        << second.errorString().toStdString() << " " << second.program().toStdString();
    // The first instance must keep running its loop while the second waits.
    EXPECT_TRUE(PumpUntil([&] { return second.state() == QProcess::NotRunning; }, 15s));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(Control("editURL")->GetText(), "正在播放:" + link);
    EXPECT_EQ(CurrentPage(), 0);
    // The hidden window comes back to the front once the link has been handled.
    EXPECT_TRUE(PumpUntil([&] { return Visible(); }, 3s));
}

// A client nobody is logged in to answers a second start at once and only then
// asks for the login, so the second process never waits on the login window.
TEST_F(MainWndTest, ASecondStartWhileLoggedOutIsAnsweredBeforeTheLoginWindow) {
    pf::InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(CMainWnd::kClassName, handle_));
    window_->SetAccountState(CMainWnd::kLoggedOut);
    QProcess second;
    bool secondEndedWhileLoginOpen = false;
    int logins = 0;
    windows::CLoginWnd::SetShownObserver([&](windows::CLoginWnd& login) {
        ++logins;
        // The login window stays open until the second process has ended (or
        // would have given up), as it does while a person types.
        const DuiLib::HWND target = login.GetHWND();
        // The poll timer is created per login window and deletes itself once it stops.
        auto* poll = new QTimer;
        const auto openedAt = std::chrono::steady_clock::now();
        QObject::connect(poll, &QTimer::timeout, [&, poll, target, openedAt] {
            const bool ended = second.state() == QProcess::NotRunning;
            // The login window is closed once the second process has ended, or after 10 s if it
            // never does.
            if (ended || std::chrono::steady_clock::now() - openedAt > 10s) {
                // Records whether the second process ended while the login window was still open.
                secondEndedWhileLoginOpen = ended;
                poll->stop();
                poll->deleteLater();
                pf::PostMessage(target, pf::WM_CLOSE, 0, 0);
            }
        });
        poll->start(20);
    });
    second.setProgram(QString::fromUtf8(ZUNVO_TEST_CLIENT));
    second.setArguments({"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"});
    second.start();
    ASSERT_TRUE(second.waitForStarted(5000)) << second.errorString().toStdString();
    EXPECT_TRUE(
        PumpUntil([&] { return logins == 1 && second.state() == QProcess::NotRunning; }, 20s));
    // The observer captures this test's locals by reference, so it is cleared before they go.
    windows::CLoginWnd::SetShownObserver(nullptr);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The poll sets the flag only on its next tick after the process ends, so the test pumps for
    // it.
    EXPECT_TRUE(PumpUntil([&] { return secondEndedWhileLoginOpen; }, 5s));
}

TEST_F(MainWndTest, DisplayChangeResizesByTheNewWidth) {
    struct SizeCase {
        int monitorWidth;
        int width;
        int height;
    };
    // 775x470 is below the layout's minimum, which still applies.
    for (const SizeCase& c : {SizeCase{1024, 870, 600}, SizeCase{1280, 1000, 640},
                              SizeCase{1366, 1000, 640}, SizeCase{1367, 1224, 760}}) {
        // The low word of lParam carries the monitor width and the high word a height of 900.
        pf::SendMessage(handle_, pf::WM_DISPLAYCHANGE, 32, c.monitorWidth | (900 << 16));
        PumpFor(30ms);
        DuiLib::RECT rc{};
        ASSERT_TRUE(DuiLib::GetWindowRect(handle_, &rc));
        EXPECT_EQ(rc.right - rc.left, c.width) << c.monitorWidth;
        EXPECT_EQ(rc.bottom - rc.top, c.height) << c.monitorWidth;
    }
}

TEST_F(MainWndTest, StatusMessagesWriteTheirTexts) {
    struct StatusCase {
        pf::UINT message;
        pf::WPARAM wParam;
        const char* control;
        const char* text;
        pf::LRESULT result;
    };
    const StatusCase cases[] = {
        {pf::UM_BUFFERING, 37, "labelPlayTime", "正在缓冲:37%", 1},
        {pf::UM_TRYOTHERLINK, 0, "videoName", "换一个磁力或许可以哦", 1},
        {pf::UM_PARSINGTORRENT, 0, "videoName", "正在解析种子...", 0},
        {pf::UM_NETWORKERROR, 0, "videoName", "网络错误", 0},
        {pf::UM_RESOLVEFAILED, 0, "videoName", "服务器解析磁力错误", 0},
        {pf::UM_RESOLVINGMAGNET, 0, "videoName", "正在解析磁力...", 0},
        {pf::UM_TORRENTFAILED, 0, "videoName", "解析种子失败", 0},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(pf::SendMessage(handle_, c.message, c.wParam, 0), c.result) << c.text;
        EXPECT_EQ(Control(c.control)->GetText(), c.text);
    }
    // Power broadcasts are answered with a fixed value.
    EXPECT_EQ(pf::SendMessage(handle_, pf::WM_POWERBROADCAST, 0, 0), 0x424D5144);
}

TEST_F(MainWndTest, MediaOpenedShowsTheVideoAndEndStopsIt) {
    // Sent rather than posted, so the handler has run when SendMessage returns; the pump lets
    // layout settle.
    pf::SendMessage(handle_, pf::UM_MEDIAOPENED, 0, 0);
    PumpFor(30ms);
    EXPECT_TRUE(Control("wndMedia")->IsVisible());
    EXPECT_FALSE(Control("ctnClient")->IsVisible());
    EXPECT_TRUE(Control("ctnSlider")->IsVisible());
    EXPECT_TRUE(Control("btnStop")->IsEnabled());
    EXPECT_TRUE(Control("btnPause")->IsVisible());
    EXPECT_FALSE(Control("btnPlay")->IsVisible());
    EXPECT_TRUE(Control("btnOpenZIMU")->IsVisible());

    pf::SendMessage(handle_, pf::UM_PLAYBACKENDED, 0, 0);
    PumpFor(30ms);
    // The end of playback closes the player once and puts the controls back to their start state.
    EXPECT_EQ(player_.closes, 1);
    EXPECT_FALSE(Control("wndMedia")->IsVisible());
    EXPECT_TRUE(Control("ctnClient")->IsVisible());
    EXPECT_FALSE(Control("btnStop")->IsEnabled());
    EXPECT_TRUE(Control("btnPlay")->IsVisible());
    EXPECT_FALSE(Control("btnOpenZIMU")->IsVisible());
    EXPECT_EQ(Control("labelPlayTime")->GetText(), "00:00:00/00:00:00");
}

TEST_F(MainWndTest, CaptionTabsSelectPagesAndTheBrowserKeys) {
    struct TabCase {
        const char* tab;
        int page;
        bool browserKeys;
    };
    for (const TabCase& c :
         {TabCase{"tabLib", 1, true}, TabCase{"tabZi", 2, false}, TabCase{"tabyidian", 3, false},
          TabCase{"tabLib", 1, true}, TabCase{"tabPlay", 0, false}}) {
        Click(c.tab);
        EXPECT_EQ(CurrentPage(), c.page) << c.tab;
        EXPECT_EQ(Control("btnMenu")->IsVisible(), c.browserKeys) << c.tab;
        EXPECT_EQ(Control("btnGo")->IsVisible(), c.browserKeys) << c.tab;
    }
}

TEST_F(MainWndTest, PlaylistKeysShowAndHideThePanel) {
    Click("btnPlaylistShow");
    EXPECT_TRUE(Control("ctnPlaylist")->IsVisible());
    EXPECT_TRUE(Control("btnPlaylistHide")->IsVisible());
    EXPECT_FALSE(Control("btnPlaylistShow")->IsVisible());
    Click("btnPlaylistHide");
    EXPECT_FALSE(Control("ctnPlaylist")->IsVisible());
    EXPECT_TRUE(Control("btnPlaylistShow")->IsVisible());
}

TEST_F(MainWndTest, KeysSeekAndChangeTheVolume) {
    struct KeyCase {
        pf::WPARAM key;
        int position;
        int volumeBefore;
        std::vector<int> seeks;
        int volumeAfter;
    };
    const KeyCase cases[] = {
        {pf::VK_LEFT, 0, 50, {}, 50},          // at the start: nothing
        {pf::VK_LEFT, 3000, 50, {-2000}, 50},  // no clamping
        {pf::VK_RIGHT, 60000, 50, {}, 50},     // at the end: nothing
        {pf::VK_RIGHT, 10000, 50, {15000}, 50},
        {pf::VK_UP, 0, 90, {}, 100},
        {pf::VK_DOWN, 0, 15, {}, 0},
        {pf::VK_UP, 0, 40, {}, 60},
    };
    auto* volume = static_cast<DuiLib::CSliderUI*>(Control("sliderVol"));
    for (const KeyCase& c : cases) {
        player_.seeks.clear();
        // The position is set before the key, since the seek is computed from it.
        player_.position = c.position;
        volume->SetValue(c.volumeBefore);
        PressKey(c.key);
        EXPECT_EQ(player_.seeks, c.seeks) << "key " << c.key;
        EXPECT_EQ(volume->GetValue(), c.volumeAfter) << "key " << c.key;
    }
}

TEST_F(MainWndTest, ProgressTickShowsTimeSeekBarAndSpeed) {
    struct TickCase {
        const char* what;
        int state;
        int position;
        int duration;
        bool stream;
        long long bytes;
        const char* label;
        int slider;
    };
    // The byte count of the previous tick carries over from row to row.
    const TickCase cases[] = {
        {"stopped: only the zero time", 0, 5000, 60000, false, 0, "00:00:00/00:00:00", 0},
        {"playing a file", 5, 3723456, 7200000, false, 0, "01:02:03/02:00:00", 517},
        {"paused", 3, 60000, 120000, false, 0, "00:01:00/00:02:00", 500},
        {"stream, first megabyte", 5, 1000, 100000, true, 1048576, "00:00:01/00:01:40 1024.00Kb/s",
         10},
        {"stream, two more", 5, 2000, 100000, true, 3145728, "00:00:02/00:01:40 2.00Mb/s", 20},
        {"stream count went back", 5, 3000, 100000, true, 1000, "00:00:03/00:01:40 0.00Kb/s", 30},
        {"stream restarted from zero", 5, 4000, 100000, true, 5120, "00:00:04/00:01:40 5.00Kb/s",
         40},
        {"duration not known yet", 5, 4000, 0, false, 0, "00:00:04/00:00:00", 40},
    };
    auto* slider = static_cast<DuiLib::CSliderUI*>(Control("sliderPlay"));
    for (const TickCase& c : cases) {
        player_.state = c.state;
        player_.position = c.position;
        player_.storedDuration = c.duration;
        player_.stream = c.stream;
        player_.bytes = c.bytes;
        // Each send runs one tick of the progress timer by its id, so the rows run in order.
        pf::SendMessage(handle_, pf::WM_TIMER, CMainWnd::kProgressTimer, 0);
        EXPECT_EQ(Control("labelPlayTime")->GetText(), c.label) << c.what;
        EXPECT_EQ(slider->GetValue(), c.slider) << c.what;
    }
    // Every tick stores the current position, so the last row's 4000 remains.
    EXPECT_EQ(player_.storedPosition, 4000);
    EXPECT_EQ(player_.closes, 0);
}

TEST_F(MainWndTest, ProgressAtTheEndStopsPlayback) {
    pf::SendMessage(handle_, pf::UM_MEDIAOPENED, 0, 0);
    // Position equal to the stored duration, 90000, is the end.
    player_.state = 5;
    player_.position = 90000;
    player_.storedDuration = 90000;
    // The timer is started so the tick below is handled as a running one.
    window_->PlayPanel().StartProgressTimer();
    pf::SendMessage(handle_, pf::WM_TIMER, CMainWnd::kProgressTimer, 0);
    EXPECT_EQ(player_.closes, 1);
    EXPECT_EQ(static_cast<DuiLib::CSliderUI*>(Control("sliderPlay"))->GetValue(), 0);
    EXPECT_FALSE(Control("wndMedia")->IsVisible());
}

TEST_F(MainWndTest, SpaceTogglesBetweenPlayingAndPaused) {
    player_.state = 5;
    PressKey(pf::VK_SPACE);
    EXPECT_EQ(player_.pauses, 1);
    EXPECT_TRUE(Control("btnPlay")->IsVisible());
    // The first press left the state at 3, so this press plays.
    PressKey(pf::VK_SPACE);
    EXPECT_EQ(player_.plays, 1);
    EXPECT_TRUE(Control("btnPause")->IsVisible());
    // In any state other than 5 or 3 Space neither plays nor pauses.
    player_.state = 0;
    PressKey(pf::VK_SPACE);
    EXPECT_EQ(player_.plays, 1);
    EXPECT_EQ(player_.pauses, 1);
}

TEST_F(MainWndTest, LoginAcceptedAndLogoutSwitchTheAccountRow) {
    // A stored password is written first, so the logout's clearing of it can be checked.
    pf::WritePrivateProfileString("User", "pwd", "secret", pf::SettingsPath());
    pf::SendMessage(handle_, pf::UM_LOGINACCEPTED, 0, 0);
    EXPECT_TRUE(Control("loginLayout")->IsVisible());
    EXPECT_FALSE(Control("btnLogin")->IsVisible());
    EXPECT_EQ(Control("vipname")->GetText(), "正在登录..");
    // Colour is an ARGB value.
    EXPECT_EQ(static_cast<DuiLib::CLabelUI*>(Control("vipname"))->GetTextColor(), 0xFF8F99A4u);
    EXPECT_EQ(window_->AccountState(), CMainWnd::kLoggingIn);

    window_->Manager().SendNotify(Control("btConfig"), "menu_logout");
    PumpFor(30ms);
    EXPECT_FALSE(Control("loginLayout")->IsVisible());
    EXPECT_TRUE(Control("btnLogin")->IsVisible());
    EXPECT_EQ(Control("vipname")->GetText(), "");
    EXPECT_EQ(window_->AccountState(), CMainWnd::kLoggedOut);
    // The default "unset" is not returned, so logout leaves the key present with an empty value.
    EXPECT_EQ(pf::GetPrivateProfileString("User", "pwd", "unset", pf::SettingsPath()), "");
}

TEST_F(MainWndTest, DownloadTabNeedsVipAndPermission) {
    std::vector<std::string> shown;
    windows::CMessageBox::SetShownObserver([&](windows::CMessageBox& box) {
        shown.push_back(box.FindControl("message_text")->GetText());
        const DuiLib::HWND target = box.GetHWND();
        // Each box is closed 20 ms after it is shown, so the Click below returns.
        QTimer::singleShot(20, [target] { pf::PostMessage(target, pf::WM_CLOSE, 0, 0); });
    });
    int logins = 0;
    windows::CLoginWnd::SetShownObserver([&](windows::CLoginWnd& login) {
        ++logins;
        login.Close();
    });
    std::vector<std::string> opened;
    pf::SetShellOpenRecorder([&](const std::string& target) { opened.push_back(target); });
    struct TabCase {
        int account;
        bool permission;
        std::vector<std::string> boxes;
        int logins;
        std::size_t pages;
    };
    // Logged out opens the login window; logging in and VIP without permission show a box; a
    // member also gets one page opened through the shell; VIP with permission shows nothing.
    const TabCase cases[] = {
        {CMainWnd::kLoggedOut, true, {}, 1, 0},
        {CMainWnd::kLoggingIn, true, {"正在登录请稍后"}, 0, 0},
        {CMainWnd::kMember, true, {online::AccountSession::kRechargeNotice}, 0, 1},
        {CMainWnd::kVip, false, {"哎呀,下载功能暂停开放哦"}, 0, 0},
        {CMainWnd::kVip, true, {}, 0, 0},
    };
    for (const TabCase& c : cases) {
        shown.clear();
        logins = 0;
        opened.clear();
        window_->SetAccountState(c.account);
        window_->SetDownloadPermission(c.permission);
        Click("tabluntan");
        EXPECT_EQ(shown, c.boxes) << "account " << c.account;
        EXPECT_EQ(logins, c.logins) << "account " << c.account;
        EXPECT_EQ(opened.size(), c.pages) << "account " << c.account;
    }
    windows::CLoginWnd::SetShownObserver(nullptr);
    pf::SetShellOpenRecorder(nullptr);
}

TEST_F(MainWndTest, RefreshIgnoresThePlaceholderAndPlaysALink) {
    window_->SetAccountState(CMainWnd::kVip);
    // Placeholder text in the box is not played, so the click leaves it as it was.
    player_.engine = false;  // the road stops at the engine check: no text follows
    Control("videoName")->SetText("旧标题");
    Click("btnRefresh");
    EXPECT_EQ(Control("editURL")->GetText(), "请输入磁力链接");
    Control("editURL")->SetText("");
    Click("btnRefresh");
    // An empty box is ignored as well, and the video name is left alone.
    EXPECT_EQ(Control("editURL")->GetText(), "");
    EXPECT_EQ(Control("videoName")->GetText(), "旧标题");
    const std::string link = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
    Control("editURL")->SetText(link.c_str());
    Click("btnRefresh");
    EXPECT_EQ(Control("editURL")->GetText(), "正在播放:" + link);
    EXPECT_EQ(Control("videoName")->GetText(), "");
    // With no engine the missing-engine message is counted once, after the box has been set to the
    // link.
    EXPECT_EQ(player_.engineMissingShown, 1);
}

TEST_F(MainWndTest, AClickInTheAddressBoxSelectsWhatItShowsSoATypedLinkReplacesIt) {
    auto* edit = static_cast<QLineEdit*>(Control("editURL")->GetWidget());
    const std::string link = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
    for (const char* shown : {"请输入磁力链接", "正在播放:长河落日.mp4"}) {
        SCOPED_TRACE(shown);
        Control("editURL")->SetText(shown);
        // Focus is moved away first, so the click below is what gives the box focus.
        Control("btnRefresh")->GetWidget()->setFocus();
        PumpFor(20ms);
        // The click in the middle of the box selects all it shows, so the typed link replaces it.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() / 2, edit->height() / 2));
        PumpFor(20ms);
        ASSERT_TRUE(edit->hasFocus());
        QTest::keyClicks(edit, QString::fromStdString(link));
        EXPECT_EQ(Control("editURL")->GetText(), link);
    }
    // Focus given back to the box, as when the window returns to the front,
    // keeps a link half typed and the cursor after it.
    Control("editURL")->SetText("magnet:?xt=urn:btih:");
    Control("btnRefresh")->GetWidget()->setFocus();
    PumpFor(20ms);
    // The cursor is put at the end before focus returns, and typing continues from there.
    edit->end(false);
    edit->setFocus(Qt::ActiveWindowFocusReason);
    PumpFor(20ms);
    QTest::keyClicks(edit, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(Control("editURL")->GetText(), link);
}

}  // namespace
}  // namespace zunvo::mainwnd

namespace zunvo::mainwnd {
namespace {

using namespace std::chrono_literals;

TEST(MainWndNoTray, WithoutANotificationAreaCloseMinimisesInsteadOfHiding) {
    zunvo::test::ScopedTestHome home;
    FakePlayer player;
    MainWndServices services;
    services.player = &player;
    // Without a tray, closing cannot hide into it, so the window minimises instead.
    services.trayAvailable = false;
    auto* window = new CMainWnd(services);
    const pf::HWND handle =
        window->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, 0, 0);
    ASSERT_NE(handle, 0u);
    window->ShowWindow(true, true);
    zunvo::test::PumpFor(50ms);
    player.state = 5;
    static_cast<DuiLib::CButtonUI*>(window->FindControl("closebtn"))->Activate();
    // Minimising may complete through later events, so the test pumps until the window reports
    // iconic.
    EXPECT_TRUE(zunvo::test::PumpUntil([&] { return DuiLib::IsIconic(handle); }, 3s));
    EXPECT_TRUE(pf::IsWindow(handle));
    // The close still pauses a playing player.
    EXPECT_EQ(player.pauses, 1);
    DuiLib::DestroyWindow(handle);
    zunvo::test::PumpFor(50ms);
    zunvo::test::DrainQuit();
}

TEST(MainWndEngine, AnEngineThatCannotStartIsReportedAndTheWindowGoesOn) {
    zunvo::test::ScopedTestHome home;
    FakePlayer player;
    player.startOk = false;
    MainWndServices services;
    services.player = &player;
    auto* window = new CMainWnd(services);
    QString text, title;
    // The timer is started before Create, so it fires while the failure box is open and accepts
    // it.
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            title = box->windowTitle();
            box->accept();
        }
    });
    const pf::HWND handle =
        window->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, 0, 0);
    ASSERT_NE(handle, 0u);
    window->ShowWindow(true, true);
    zunvo::test::PumpUntil([&] { return !text.isEmpty(); }, 3s);
    EXPECT_EQ(text.toStdString(), "加载APlayer失败！");
    EXPECT_EQ(title.toStdString(), "提醒");
    EXPECT_EQ(player.starts, 1);
    // prepared stays at its start value 0, so PrepareEngine was not called after the failed start.
    EXPECT_EQ(player.prepared, 0) << "no engine call after a failed start";
    // The window still handles status messages after the failure.
    pf::SendMessage(handle, pf::UM_NETWORKERROR, 0, 0);
    EXPECT_EQ(window->FindControl("videoName")->GetText(), "网络错误");
    DuiLib::DestroyWindow(handle);
    zunvo::test::PumpFor(50ms);
    zunvo::test::DrainQuit();
}

}  // namespace
}  // namespace zunvo::mainwnd

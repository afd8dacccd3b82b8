/*
 * Drives a TestWindow built from a layout file through a Win32-style message API whose windows are
 * Qt widgets, covering message delivery to a registered handle, the caption buttons, key
 * translation, non-client hit testing with dragging and resizing, placement and stacking,
 * centring, and file drops. SetUp gives each test a fresh window: it creates the window, lets
 * pending events run, then clears the record so creation traffic is not counted. TearDown destroys
 * the handle only if it still exists, because some tests close the window themselves. Anything
 * that arrives through the event loop is awaited with PumpUntil and a timeout, never checked at
 * once.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <atomic>
#include <thread>

#include "platform/client_messages.h"
#include "platform/messages.h"
#include "toolkit_fixture.h"

namespace zunvo::toolkit::test {
namespace {

namespace p = zunvo::platform;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new TestWindow("sample.xml");
        // finalSeen is only reachable through this pointer; the close test polls it to learn that
        // the window's teardown has run before it checks the dead handle.
        window->finalFlag = &finalSeen;
        // Create answers 0 on failure, which the assert turns into a skipped test body instead of
        // a crash on a null handle.
        hwnd = window->Create(0, "window", UI_WNDSTYLE_FRAME, WS_EX_ACCEPTFILES);
        ASSERT_NE(hwnd, 0u);
        // The record is cleared only after settling, so nothing queued during creation lands in it
        // later.
        Settle();
        window->seen.clear();
    }
    void TearDown() override {
        // The close test has already destroyed the handle, so destroying it again is skipped; the
        // object itself is still deleted below.
        if (p::IsWindow(hwnd))
            window->DestroyWindow();
        delete window;
        // Settling after the delete lets deferred widget cleanup finish before the next test
        // creates its own window.
        Settle();
    }
    // WM_NCHITTEST takes screen coordinates packed by MAKELPARAM (x low word, y high word), so the
    // client point is mapped to global first. For example, client (100,10) on a widget placed at
    // (200,300) sends x 300 and y 310. HandleMessage is called directly, so no pumping is needed.
    LRESULT HitTest(const QPoint& client) {
        const QPoint global = window->GetWidget()->mapToGlobal(client);
        return window->HandleMessage(p::WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
    }
    TestWindow* window = nullptr;
    HWND hwnd = 0;
    bool finalSeen = false;
};

TEST_F(WindowTest, RegisteredHandleReceivesPostedSentAndTimerMessages) {
    EXPECT_TRUE(p::IsWindow(hwnd));
    EXPECT_EQ(CWindowWnd::FromHandle(hwnd), window);
    EXPECT_EQ(window->Manager().GetPaintWindow(), hwnd);
    // The custom handler answers wParam plus one: 41 gives 42 here and 9 gives 10 below.
    EXPECT_EQ(p::SendMessage(hwnd, p::UM_MEDIAOPENED, 41, 0), 42) << "HandleCustomMessage answers";
    ASSERT_TRUE(p::PostMessage(hwnd, p::UM_BUFFERING, 1, 0));
    // Two entries are expected: the sent message above and this posted one, which only arrives
    // once the loop is pumped.
    EXPECT_TRUE(PumpUntil([&] { return window->customMessages.size() >= 2; }, 3s));
    // A send from a worker blocks until the UI thread handled it.
    std::atomic<LRESULT> fromWorker{0};
    // The worker stays blocked inside SendMessage until PumpUntil on this thread handles the
    // message, so join must come after the pump or the test would hang. The atomic is needed
    // because the worker writes the value while this thread reads it.
    std::thread worker([&] { fromWorker = p::SendMessage(hwnd, p::UM_RESOLVED, 9, 0); });
    EXPECT_TRUE(PumpUntil([&] { return fromWorker.load() == 10; }, 3s));
    worker.join();
    // A 10 ms timer with id 1; waiting for two WM_TIMER entries shows that it repeats rather than
    // firing once.
    ASSERT_EQ(p::SetTimer(hwnd, 1, 10), 1u);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return std::count(window->customMessages.begin(), window->customMessages.end(),
                              p::WM_TIMER) >= 2;
        },
        3s));
    // Killing the timer keeps it from firing into a window that TearDown is about to destroy.
    p::KillTimer(hwnd, 1);
}

TEST_F(WindowTest, CloseButtonDestroysTheWindowAndItsHandle) {
    QTest::mouseClick(window->Widget("closebtn"), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return finalSeen; }, 3s));
    EXPECT_FALSE(p::IsWindow(hwnd));
    EXPECT_EQ(CWindowWnd::FromHandle(hwnd), nullptr);
    // After destruction the handle no longer maps to an object, and a post to it reports failure.
    EXPECT_FALSE(p::PostMessage(hwnd, p::UM_BUFFERING, 0, 0))
        << "messages to a gone window are dropped";
    // The C++ object outlives its handle and reports 0 for it, which is also why TearDown skips
    // DestroyWindow.
    EXPECT_EQ(window->GetHWND(), 0u);
}

TEST_F(WindowTest, BaseButtonsMinimiseMaximiseAndRestore) {
    QWidget* w = window->GetWidget();
    QTest::mouseClick(window->Widget("maxbtn"), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return w->isMaximized(); }, 3s));
    // IsZoomed and IsIconic are checked next to the widget state so that the handle view and the
    // Qt view agree.
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_TRUE(PumpUntil([&] { return window->Find("restorebtn")->IsVisible(); }, 3s));
    EXPECT_FALSE(window->Find("maxbtn")->IsVisible())
        << "the caption shows restore while maximised";
    QTest::mouseClick(window->Widget("restorebtn"), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return !w->isMaximized(); }, 3s));
    EXPECT_TRUE(PumpUntil([&] { return window->Find("maxbtn")->IsVisible(); }, 3s));
    QTest::mouseClick(window->Widget("minbtn"), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return w->isMinimized(); }, 3s));
    EXPECT_TRUE(IsIconic(hwnd));
    window->ShowWindow(true, true);
    EXPECT_TRUE(PumpUntil([&] { return !w->isMinimized(); }, 3s));
}

TEST_F(WindowTest, KeysReachTheFilterAsVirtualKeys) {
    struct Case {
        Qt::Key key;
        WPARAM vk;
    };
    // Letters map to their upper-case ASCII code, and function keys are consecutive from VK_F1, so
    // F5 is VK_F1 + 4.
    const Case cases[] = {
        {Qt::Key_Space, p::VK_SPACE},   {Qt::Key_Left, p::VK_LEFT}, {Qt::Key_Right, p::VK_RIGHT},
        {Qt::Key_Up, p::VK_UP},         {Qt::Key_Down, p::VK_DOWN}, {Qt::Key_Return, p::VK_RETURN},
        {Qt::Key_Escape, p::VK_ESCAPE}, {Qt::Key_A, 'A'},           {Qt::Key_F5, VK_F1 + 4},
    };
    for (const Case& c : cases) {
        window->keys.clear();
        QTest::keyClick(window->GetWidget(), c.key);
        // keyClick sends a press and a release, yet exactly one entry is expected per click.
        ASSERT_EQ(window->keys.size(), 1u) << c.key;
        EXPECT_EQ(window->keys[0], c.vk) << c.key;
    }
    // A handled key never reaches the focused control.
    window->handleKeys = true;
    auto* edit = static_cast<QLineEdit*>(window->Widget("editURL"));
    edit->setFocus();
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Space);
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_TRUE(edit->text().isEmpty());
    window->handleKeys = false;
    QTest::keyClick(edit, Qt::Key_A);
    // With the filter passing keys through again, an unshifted A types a lower-case letter.
    EXPECT_EQ(edit->text(), QString("a"));
}

TEST_F(WindowTest, CaptionDragsAndTheBorderSizes) {
    struct Case {
        QPoint at;
        LRESULT hit;
    };
    // The widget is 640 by 480, so a point one pixel inside an edge (x 1 or 638, y 1 or 478) is a
    // border, and a corner point counts as both edges. The close button answers HTCLIENT so that
    // its clicks still reach it.
    const Case cases[] = {
        {{100, 10}, HTCAPTION},  // the title label
        {{300, 16}, HTCAPTION},  // the empty stretch of the caption
        {{620, 10}, HTCLIENT},   // the close button keeps its clicks
        {{100, 50}, HTCLIENT},   // below the caption
        {{1, 200}, HTLEFT},     {{638, 200}, HTRIGHT}, {{300, 1}, HTTOP},
        {{300, 478}, HTBOTTOM}, {{1, 1}, HTTOPLEFT},   {{639, 479}, HTBOTTOMRIGHT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HitTest(c.at), c.hit) << c.at.x() << "," << c.at.y();
    }
    // Dragging the caption moves the window.
    QWidget* w = window->GetWidget();
    const QPoint before = w->pos();
    // The press at (300,16) lies on the empty caption; the move to (340,36) is built by hand so
    // that it carries the held left button, which should shift the window by (40,20).
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(300, 16));
    QMouseEvent move(QEvent::MouseMove, QPointF(340, 36), w->mapToGlobal(QPointF(340, 36)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(340, 36));
    Settle();
    EXPECT_EQ(w->pos(), before + QPoint(40, 20));
    // Dragging the right border widens it; the left border can not go below the minimum.
    const QSize size = w->size();
    // The press at x 638 is on the right border; moving to 668 should widen the window by 30.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(638, 200));
    QMouseEvent wider(QEvent::MouseMove, QPointF(668, 200), w->mapToGlobal(QPointF(668, 200)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &wider);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(668, 200));
    Settle();
    EXPECT_EQ(w->size(), size + QSize(30, 0));
    // Dragging the left border from 1 to 600 would cut about 599 pixels, far below the minimum, so
    // the width is held at 320.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(1, 200));
    QMouseEvent narrower(QEvent::MouseMove, QPointF(600, 200), w->mapToGlobal(QPointF(600, 200)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &narrower);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(600, 200));
    Settle();
    EXPECT_EQ(w->width(), 320) << "held at the layout's mininfo";
}

TEST_F(WindowTest, PlacementTopmostAndFullScreenGeometry) {
    QWidget* w = window->GetWidget();
    WINDOWPLACEMENT saved;
    ASSERT_TRUE(GetWindowPlacement(hwnd, &saved));
    EXPECT_EQ(saved.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(saved.rcNormalPosition.right - saved.rcNormalPosition.left, 640);

    // The frame metrics are added on both sides, yet the result must equal the screen width, so
    // these frame terms come to zero here. On a 1920-pixel screen, cx is 1920.
    const int cx = GetSystemMetrics(SM_CXSCREEN) +
                   2 * (GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER));
    const int cy = GetSystemMetrics(SM_CYSCREEN) +
                   2 * (GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(cx, screen.width());
    ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, cx, cy, 0));
    Settle();
    EXPECT_TRUE(IsWindowTopmost(hwnd));
    RECT rc;
    ASSERT_TRUE(GetWindowRect(hwnd, &rc));
    // The window lands at the primary screen's origin and spans cx by cy.
    EXPECT_EQ(rc, (RECT{screen.left(), screen.top(), screen.left() + cx, screen.top() + cy}));
    EXPECT_TRUE(w->isVisible()) << "changing the stacking keeps the window shown";

    // Restoring the saved placement brings back the normal rectangle. The no-size, no-move flags
    // make the second call change only the stacking.
    ASSERT_TRUE(SetWindowPlacement(hwnd, &saved));
    ASSERT_TRUE(SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE));
    Settle();
    EXPECT_FALSE(IsWindowTopmost(hwnd));
    ASSERT_TRUE(GetWindowRect(hwnd, &rc));
    EXPECT_EQ(rc, saved.rcNormalPosition);

    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
    EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, screen.width());
    // A null monitor handle makes the query fail.
    EXPECT_FALSE(GetMonitorInfoA(0, &info));

    POINT pt{10, 20};
    // Converting to screen coordinates and back must return the same client point.
    ASSERT_TRUE(ClientToScreen(hwnd, &pt));
    ASSERT_TRUE(ScreenToClient(hwnd, &pt));
    EXPECT_EQ(pt.x, 10);
    EXPECT_EQ(pt.y, 20);
}

TEST_F(WindowTest, CenterWindowCentresOnTheScreen) {
    window->CenterWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = window->GetWidget()->frameGeometry();
    // Centring uses the available area, which excludes screen space reserved by the desktop. A
    // difference of up to one pixel allows for halving an odd size.
    EXPECT_LE(std::abs(g.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(g.center().y() - area.center().y()), 1);
}

TEST_F(WindowTest, DroppedFilesArriveAsADropList) {
    struct DropWindow : TestWindow {
        std::vector<std::string> files;
        LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
            if (uMsg == p::WM_DROPFILES) {
                // Passing 0xFFFFFFFF as the index asks for the number of files instead of copying
                // one.
                const UINT n = DragQueryFileA(wParam, 0xFFFFFFFF, nullptr, 0);
                for (UINT i = 0; i < n; ++i) {
                    // With 8 bytes, at most 7 characters fit before the terminator. "/tmp/a.mkv"
                    // becomes "/tmp/a.". In the second name, "/tmp/" is 5 bytes and the first
                    // Chinese character takes 3 more in UTF-8; 8 exceeds 7, so copying stops after
                    // 5.
                    char buf[8];
                    DragQueryFileA(wParam, i, buf, sizeof buf);
                    files.emplace_back(buf);
                }
                // DragFinish releases the drop handle once every name has been read.
                DragFinish(wParam);
                return 0;
            }
            return TestWindow::HandleMessage(uMsg, wParam, lParam);
        }
    } drop;
    ASSERT_NE(drop.Create(0, "drop", UI_WNDSTYLE_FRAME, WS_EX_ACCEPTFILES), 0u);
    EXPECT_TRUE(drop.GetWidget()->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.mkv"), QUrl::fromLocalFile("/tmp/视频.mp4")});
    // The enter event comes first because a Qt widget only receives the drop after it has accepted
    // the drag.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop.GetWidget(), &enter);
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop.GetWidget(), &event);
    ASSERT_EQ(drop.files.size(), 2u);
    EXPECT_EQ(drop.files[0], "/tmp/a.") << "a short buffer is cut";
    // "/tmp/视频.mp4" cut to 7 bytes must not split the first Chinese character.
    EXPECT_EQ(drop.files[1], "/tmp/");
    // The drop window lives on the stack, so its handle is destroyed here, before the object goes
    // out of scope.
    drop.DestroyWindow();
}

}  // namespace
}  // namespace zunvo::toolkit::test

/*
 * Opens CMenuWnd menus over a real owner window and checks four things: where they are placed on
 * the primary screen, that a picked item reaches the owner once, how the menu closes with no pick,
 * and which items each layout holds. The owner counts notifications by type, and the tests read a
 * pick as a notification whose type is the item's name. After each step the tests pump events with
 * the shared test helpers so that windows get created, laid out and destroyed before anything is
 * checked.
 */
#include "windows/menu_wnd.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <map>

#include "gui_test_util.h"
#include "platform/messages.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;

// A small window owning the menus: it counts the notifications that reach it
// by type.
class OwnerWindow : public DuiLib::WindowImplBase {
public:
    // Picks reads from this map by item name, so an item never picked counts as zero.
    std::map<std::string, int> received;

    void Notify(DuiLib::TNotifyUI& msg) override {
        ++received[msg.sType];
        DuiLib::WindowImplBase::Notify(msg);
    }
    DuiLib::CControlUI* Owner() { return m_PaintManager.FindControl("btConfig"); }
    // Does nothing here because the object is a fixture member, and its lifetime belongs to the
    // fixture.
    void OnFinalMessage(DuiLib::HWND) override {}

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    // The skin is inline XML: a 300x200 window with a single button, btConfig. Owner() finds that
    // button and passes it to every menu as its owner.
    DuiLib::CDuiString GetSkinFile() override {
        return "<Window size=\"300,200\"><VerticalLayout>"
               "<Button name=\"btConfig\" width=\"80\" height=\"30\" /></VerticalLayout></Window>";
    }
    DuiLib::LPCTSTR GetWindowClassName() const override { return "MenuOwnerTest"; }
};

class MenuWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Create returns zero on failure. The pump afterwards lets the owner show and lay out
        // before any menu needs its button.
        ASSERT_NE(owner_.Create(0, "owner", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, 300, 200), 0u);
        owner_.ShowWindow(true, true);
        zunvo::test::PumpFor(50ms);
    }
    void TearDown() override {
        // The owner is destroyed only if its handle is still a window. The pump after that lets
        // the destruction finish before the next test starts.
        if (pf::IsWindow(owner_.GetHWND())) {
            DuiLib::DestroyWindow(owner_.GetHWND());
        }
        zunvo::test::PumpFor(50ms);
    }

    // Opens a menu and returns it with its handle; the menu owns itself.
    CMenuWnd* Open(const char* layout, int x, int y, pf::HWND* handle) {
        // Allocated on the heap and never deleted here, because the menu owns itself.
        auto* menu = new CMenuWnd();
        EXPECT_TRUE(menu->ShowAt(layout, owner_.Owner(), x, y));
        *handle = menu->GetHWND();
        zunvo::test::PumpFor(50ms);
        return menu;
    }

    int Picks(const char* name) { return owner_.received[name]; }

    zunvo::test::ScopedTestHome home_;
    OwnerWindow owner_;
};

TEST_F(MenuWndTest, NothingOpensWithoutOwnerOrLayout) {
    CMenuWnd menu;
    // A null owner or an empty layout each make ShowAt return false, and neither one creates a
    // window.
    EXPECT_FALSE(menu.ShowAt("menu.xml", nullptr, 10, 10));
    EXPECT_FALSE(menu.ShowAt("", owner_.Owner(), 10, 10));
    EXPECT_EQ(menu.GetHWND(), 0u);
}

TEST_F(MenuWndTest, MenuNearTheBottomRightCornerStaysInsideTheWorkArea) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    pf::HWND handle = 0;
    // The point is 3 pixels inside the bottom-right corner. A 168x106 menu opened there would
    // overhang, so it must be shifted up and to the left.
    Open("menu_user.xml", work.right() - 3, work.bottom() - 3, &handle);
    DuiLib::RECT rc{};
    ASSERT_TRUE(DuiLib::GetWindowRect(handle, &rc));
    EXPECT_EQ(rc.right - rc.left, 168);
    EXPECT_EQ(rc.bottom - rc.top, 106);
    // Above and to the left of the point, touching the work area's edges.
    EXPECT_EQ(rc.right, work.x() + work.width());
    EXPECT_EQ(rc.bottom, work.y() + work.height());
    EXPECT_GE(rc.left, work.x());
    EXPECT_GE(rc.top, work.y());
    DuiLib::DestroyWindow(handle);
}

TEST_F(MenuWndTest, MenuThatFitsOpensAtThePoint) {
    pf::HWND handle = 0;
    Open("menu.xml", 20, 30, &handle);
    DuiLib::RECT rc{};
    ASSERT_TRUE(DuiLib::GetWindowRect(handle, &rc));
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(rc.top, 30);
    DuiLib::DestroyWindow(handle);
}

TEST_F(MenuWndTest, APickIsDeliveredExactlyOnceAndTheMenuCloses) {
    pf::HWND handle = 0;
    CMenuWnd* menu = Open("menu.xml", 20, 30, &handle);
    DuiLib::CControlUI* item = menu->FindControl("quit");
    ASSERT_NE(item, nullptr);
    // A double click reaches the menu as two clicks before it is gone.
    menu->Manager().SendNotify(item, "itemclick");
    menu->Manager().SendNotify(item, "itemclick");
    // Waits up to 3 seconds for the menu to destroy itself. The further pump lets the notification
    // it sent reach the owner before counting.
    ASSERT_TRUE(zunvo::test::PumpUntil([&] { return !pf::IsWindow(handle); }, 3s));
    zunvo::test::PumpFor(50ms);
    EXPECT_EQ(Picks("quit"), 1);
    EXPECT_EQ(Picks("hihe"), 0);
}

TEST_F(MenuWndTest, ClosingWithoutAPickReportsNothing) {
    struct CloseCase {
        const char* what;
        std::function<void(pf::HWND menu)> close;
    };
    const pf::HWND ownerHandle = owner_.GetHWND();
    const CloseCase cases[] = {
        {"Escape", [](pf::HWND m) { pf::PostMessage(m, pf::WM_KEYDOWN, pf::VK_ESCAPE, 0); }},
        {"focus to another window",
         [ownerHandle](pf::HWND m) { pf::SendMessage(m, pf::WM_KILLFOCUS, ownerHandle, 0); }},
        {"selection moved by the keyboard",
         [](pf::HWND m) {
             // The lambda receives only the handle, so the menu object is looked up from it.
             auto* menu = static_cast<CMenuWnd*>(DuiLib::CWindowWnd::FromHandle(m));
             menu->Manager().SendNotify(menu->FindControl("config"), "itemselect");
         }},
    };
    for (const CloseCase& c : cases) {
        pf::HWND handle = 0;
        Open("menu.xml", 20, 30, &handle);
        c.close(handle);
        EXPECT_TRUE(zunvo::test::PumpUntil([&] { return !pf::IsWindow(handle); }, 3s)) << c.what;
        zunvo::test::PumpFor(30ms);
        for (const char* item : {"hihe", "config", "about", "quit"}) {
            EXPECT_EQ(Picks(item), 0) << c.what << " reported " << item;
        }
    }
}

TEST_F(MenuWndTest, FocusStayingOnTheMenuKeepsItOpen) {
    pf::HWND handle = 0;
    Open("menu.xml", 20, 30, &handle);
    // The focus "moves" to the menu's own handle, so this must not count as losing focus.
    pf::SendMessage(handle, pf::WM_KILLFOCUS, handle, 0);
    zunvo::test::PumpFor(100ms);
    EXPECT_TRUE(pf::IsWindow(handle));
    DuiLib::DestroyWindow(handle);
}

TEST_F(MenuWndTest, EveryMenuLayoutHasItsItems) {
    struct LayoutCase {
        const char* layout;
        std::vector<const char*> items;
    };
    const LayoutCase cases[] = {
        {"menu.xml", {"hihe", "config", "about", "quit"}},
        {"menu_user.xml", {"menu_account_setting", "menu_about", "menu_logout"}},
        {"menu_license.xml", {"menu_play", "menu_down", "menu_shoucang", "menu_copy"}},
        {"menu_shoucang.xml", {"menu_play", "menu_down", "menu_delete_shoucang", "menu_copy"}},
        {"menu_down.xml", {"menu_open", "menu_pause", "menu_down", "menu_delete", "menu_play"}},
    };
    for (const LayoutCase& c : cases) {
        pf::HWND handle = 0;
        CMenuWnd* menu = Open(c.layout, 20, 30, &handle);
        // Items are read in order from the list control named "menu", and the names must match
        // position by position.
        auto* list = dynamic_cast<DuiLib::CListUI*>(menu->FindControl("menu"));
        ASSERT_NE(list, nullptr) << c.layout;
        ASSERT_EQ(list->GetCount(), static_cast<int>(c.items.size())) << c.layout;
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(list->GetItemAt(static_cast<int>(i))->GetName(), c.items[i]) << c.layout;
        }
        EXPECT_EQ(menu->FindControl("menu_money"), nullptr) << c.layout;
        DuiLib::DestroyWindow(handle);
        zunvo::test::PumpFor(20ms);
    }
}

}  // namespace
}  // namespace zunvo::windows

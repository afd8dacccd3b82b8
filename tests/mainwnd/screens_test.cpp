// Screenshots of every page of the main window, its menus and its message box
// at the two window sizes the client uses most, on a real X server.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "gui_test_util.h"
#include "mainwnd/main_wnd.h"
#include "mainwnd/play_panel_presenter.h"
#include "platform/client_messages.h"
#include "platform/messages.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "windows/menu_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {
namespace {

namespace pf = zunvo::platform;
using zunvo::test::PumpFor;
using namespace std::chrono_literals;

// One parameter run's window size, also used in every file name through Suffix.
struct ScreenSize {
    int width;
    int height;
};

class ScreensTest : public ::testing::TestWithParam<ScreenSize> {
protected:
    void SetUp() override {
        // Default services, with no player.
        window_ = new CMainWnd(MainWndServices{});
        handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                  DuiLib::WS_EX_WINDOWEDGE | DuiLib::WS_EX_ACCEPTFILES, 0, 0, 0, 0);
        ASSERT_NE(handle_, 0u);
        const ScreenSize size = GetParam();
        // Resized to the parameter size at 40,40 before showing, so the first shot already has
        // that size.
        DuiLib::SetWindowPos(handle_, 0, 40, 40, size.width, size.height, DuiLib::SWP_NOZORDER);
        window_->ShowWindow(true, true);
        // Gives layout and painting time to finish before a test starts.
        PumpFor(300ms);
    }
    void TearDown() override {
        windows::CMessageBox::SetShownObserver(nullptr);
        if (pf::IsWindow(handle_)) {
            DuiLib::DestroyWindow(handle_);
        }
        PumpFor(50ms);
        zunvo::test::DrainQuit();
    }

    DuiLib::CControlUI* Control(const char* name) { return window_->FindControl(name); }
    // For example "968x600", which keeps the two runs' files apart.
    std::string Suffix() const {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    }

    // Takes the shot of a window and checks it shows the skin, not an empty
    // or default-grey window.
    void Shoot(const std::string& name, QWidget* widget, int width, int height) {
        PumpFor(250ms);
        // The capture is of the top-level window's X id; an empty path means it failed.
        const std::string path =
            zunvo::test::SaveScreenshot(name + "-" + Suffix(), widget->window()->winId());
        ASSERT_FALSE(path.empty()) << name;
        QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.width(), width) << path;
        EXPECT_EQ(image.height(), height) << path;
        // The frame's colours come from the skin: no default-grey pixels in
        // the corners (Qt's default window grey is #EFEFEF).
        for (const QPoint corner : {QPoint(2, 2), QPoint(width - 3, 2), QPoint(2, height - 3),
                                    QPoint(width - 3, height - 3)}) {
            // The limit is 0x60, that is 96. An #EFEFEF pixel has qGray 239, since all three
            // channels are 0xEF, so a default-grey corner fails.
            EXPECT_LT(qGray(image.pixel(corner)), 0x60)
                << path << " at " << corner.x() << "," << corner.y();
        }
    }
    // Popups close when they lose the focus, so they are drawn straight from
    // their widgets instead of read back from the X server.
    void Grab(const std::string& name, QWidget* widget, int width, int height) {
        // Rendered from the widget itself, saved under BuildDir()/screenshots with the same naming
        // as Shoot.
        const QImage image = widget->grab().toImage();
        const std::filesystem::path folder = zunvo::test::BuildDir() / "screenshots";
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / (name + "-" + Suffix() + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
        EXPECT_EQ(image.width(), width) << name;
        EXPECT_EQ(image.height(), height) << name;
        // Only one pixel is checked, the middle of row 3, near the top edge.
        EXPECT_LT(qGray(image.pixel(width / 2, 3)), 0x60) << name;
    }
    void ShootWindow(const std::string& name) {
        const ScreenSize size = GetParam();
        Shoot(name, window_->GetWidget(), size.width, size.height);
    }
    void SelectPage(const char* tab) {
        // The 100 ms pump lets the page switch be drawn.
        static_cast<DuiLib::COptionUI*>(Control(tab))->Activate();
        PumpFor(100ms);
    }

    CMainWnd* window_ = nullptr;
    pf::HWND handle_ = 0;
    // Declared last, so it is destroyed first, after TearDown has run.
    zunvo::test::ScopedTestHome home_;
};

TEST_P(ScreensTest, PlayPageStart) {
    ShootWindow("mainwnd-play-start");
}

TEST_P(ScreensTest, PlayPageWithPlaylist) {
    // The nodes get tag 1 like history nodes but are added straight to the tree, with no history
    // behind them.
    window_->PlayPanel().ShowPlaylist(true);
    auto* tree = static_cast<DuiLib::CTreeViewUI*>(Control("treePlaylist"));
    for (const char* title : {"大闹天宫 (1961) 修复版.mkv", "城南旧事.mp4",
                              "Big Buck Bunny 1080p.mp4", "纪录片：河西走廊 第01集.ts"}) {
        auto* node = new DuiLib::CTreeNodeUI();
        node->SetItemText(title);
        node->SetTag(1);
        tree->Add(node);
    }
    ShootWindow("mainwnd-play-playlist");
}

TEST_P(ScreensTest, PlayPageWhilePlaying) {
    // All-zero parameters; the time text, name and slider are then set by hand.
    pf::SendMessage(handle_, pf::UM_MEDIAOPENED, 0, 0);
    Control("labelPlayTime")->SetText("00:12:34/01:45:00 512.00Kb/s");
    Control("videoName")->SetText("大闹天宫 (1961) 修复版.mkv");
    static_cast<DuiLib::CSliderUI*>(Control("sliderPlay"))->SetValue(120);
    ShootWindow("mainwnd-play-video");
}

TEST_P(ScreensTest, FilmLibraryPage) {
    SelectPage("tabLib");
    static_cast<DuiLib::CProgressUI*>(Control("pianku_progress"))->SetValue(40);
    ShootWindow("mainwnd-library");
}

TEST_P(ScreensTest, OwnSitesPage) {
    SelectPage("tabZi");
    auto* row = static_cast<DuiLib::CContainerUI*>(Control("zishoucang"));
    for (const char* name : {"豆瓣电影", "字幕库", "B站纪录片"}) {
        auto* button = new DuiLib::CButtonUI();
        // Built like the bookmark buttons: named btnZi with HTML text.
        button->ApplyAttributeList(
            "name=\"btnZi\" font=\"3\" showhtml=\"true\" width=\"50\" height=\"20\" "
            "textcolor=\"#FFFFFF\"");
        button->SetText(name);
        row->Add(button);
    }
    ShootWindow("mainwnd-own-sites");
}

TEST_P(ScreensTest, CataloguePage) {
    SelectPage("tabyidian");
    auto* list = static_cast<DuiLib::CListUI*>(Control("list_search"));
    // With the callback cleared, the rows show the texts set on each element.
    list->SetTextCallback(nullptr);
    const char* rows[][4] = {
        {"1", "阿甘正传 Forrest Gump (1994) 1080p BluRay", "2.31 GB", "2024-03-18"},
        {"2", "阿甘正传 国英双语 中字", "1.46 GB", "2023-11-02"},
        {"3", "Forrest.Gump.1994.720p.x264", "980.25 MB", "2022-07-09"},
        {"4", "阿甘正传 25周年纪念版", "3.02 GB", "2021-01-27"},
    };
    for (const auto& r : rows) {
        auto* item = new DuiLib::CListTextElementUI();
        item->SetFixedHeight(30);
        list->Add(item);
        for (int c = 0; c < 4; ++c) {
            item->SetText(c, r[c]);
        }
    }
    Control("pageText")->SetText("当前第1页");
    Control("preBtn")->SetVisible(true);
    Control("nextBtn")->SetVisible(true);
    ShootWindow("mainwnd-catalogue");
}

TEST_P(ScreensTest, MenusAndMessageBox) {
    struct MenuShot {
        const char* layout;
        int width;
        int height;
    };
    // Each layout with the popup size in pixels its grab must have.
    for (const MenuShot& m : {MenuShot{"menu.xml", 140, 138}, MenuShot{"menu_user.xml", 168, 106},
                              MenuShot{"menu_license.xml", 156, 138}}) {
        auto* menu = new windows::CMenuWnd();
        ASSERT_TRUE(menu->ShowAt(m.layout, Control("btConfig"), 300, 200));
        const pf::HWND menuHandle = menu->GetHWND();
        // The file is named after the layout's stem, for example menu-menu_user.
        Grab(std::string("menu-") + std::filesystem::path(m.layout).stem().string(),
             menu->GetWidget()->window(), m.width, m.height);
        // The menu may already have closed itself, so only a live one is destroyed.
        if (pf::IsWindow(menuHandle)) {
            DuiLib::DestroyWindow(menuHandle);
        }
        PumpFor(150ms);
    }
    bool shot = false;
    windows::CMessageBox::SetShownObserver([&](windows::CMessageBox& box) {
        const DuiLib::HWND target = box.GetHWND();
        // shot is captured by reference. The EXPECT right after ShowMessageBox relies on this
        // running before that call returns, which the cancel click below brings about.
        QTimer::singleShot(100, [&, target] {
            // If the box is already gone, nothing is grabbed, shot stays false, and cancel is
            // still sent to the handle.
            if (DuiLib::CWindowWnd* shown = DuiLib::CWindowWnd::FromHandle(target)) {
                Grab("messagebox", shown->GetWidget()->window(), 350, 190);
                shot = true;
            }
            zunvo::test::ClickInBox(target, "btn_cancel");
        });
    });
    windows::ShowMessageBox(handle_, "有下载任务进行中，建议隐藏到后台", 1, "退出", "隐藏");
    EXPECT_TRUE(shot);
}

// Two sizes, with names such as Size968x600.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreensTest,
                         ::testing::Values(ScreenSize{968, 600}, ScreenSize{1224, 760}),
                         [](const auto& info) {
                             return "Size" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace zunvo::mainwnd

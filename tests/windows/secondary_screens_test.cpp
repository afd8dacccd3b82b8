// Screenshots of the settings, add-bookmark and about windows on a real X
// server, each checked to show the skin at the layout's size.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <set>

#include "dialog_script.h"
#include "recording_owner.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "windows/about_wnd.h"
#include "windows/add_wnd.h"
#include "windows/config_wnd.h"

namespace zunvo::windows {
namespace {

using namespace std::chrono_literals;
using zunvo::test::Press;
using zunvo::test::RunScript;

// Saves the window as build/screenshots/NAME.png and checks it: the layout's
// size, dark skin colours in the corners (no default-grey window), and more
// than a flat fill (its texts and icons were drawn).
void Shoot(const std::string& name, QWidget* widget, int width, int height) {
    zunvo::test::PumpFor(300ms);
    const std::string path = zunvo::test::SaveScreenshot(name, widget->window()->winId());
    ASSERT_FALSE(path.empty()) << name;
    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull()) << path;
    EXPECT_EQ(image.width(), width) << path;
    EXPECT_EQ(image.height(), height) << path;
    for (const QPoint at : {QPoint(12, 12), QPoint(width - 12, height - 12)}) {
        EXPECT_LT(qGray(image.pixel(at)), 0x60) << path << " at " << at.x() << "," << at.y();
    }
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 20u) << path << " looks empty";
}

class SecondaryScreens : public ::testing::Test {
protected:
    zunvo::test::ScopedTestHome home_;
    zunvo::test::RecordingOwner owner_;
};

TEST_F(SecondaryScreens, Settings) {
    CConfigWnd::SetShownObserver(RunScript<CConfigWnd>([](CConfigWnd& w) {
        Shoot("config-general", w.GetWidget(), 549, 391);
        Press(w, "tabrejian");
        Shoot("config-hotkeys", w.GetWidget(), 549, 391);
    }));
    CConfigWnd::ShowConfig(owner_.Handle());
    CConfigWnd::SetShownObserver(nullptr);
}

TEST_F(SecondaryScreens, AddBookmark) {
    CAddWnd::SetShownObserver(RunScript<CAddWnd>([](CAddWnd& w) {
        w.FindControl("edit_name")->SetText("电影站");
        w.FindControl("edit_url")->SetText("http://films.example/");
        Shoot("add-bookmark", w.GetWidget(), 340, 230);
    }));
    CAddWnd::ShowAdd(owner_.Handle());
    CAddWnd::SetShownObserver(nullptr);
}

TEST_F(SecondaryScreens, About) {
    CAboutWnd::SetShownObserver(
        RunScript<CAboutWnd>([](CAboutWnd& w) { Shoot("about", w.GetWidget(), 340, 250); }));
    CAboutWnd::ShowAbout(owner_.Handle());
    CAboutWnd::SetShownObserver(nullptr);
}

}  // namespace
}  // namespace zunvo::windows

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QTreeView>

#include "support/test_env.h"
#include "support/xvfb.h"
#include "toolkit/toolkit.h"

namespace {

using namespace DuiLib;
using namespace std::chrono_literals;

class SampleWindow : public WindowImplBase, public IListCallbackUI {
public:
    LPCTSTR GetItemText(CControlUI*, int item, int subItem) override {
        static const char* const names[] = {"阿甘正传", "肖申克的救赎", "千与千寻", "霸王别姬",
                                            "星际穿越"};
        switch (subItem) {
            case 0:
                text_ = std::to_string(item + 1);
                break;
            case 1:
                text_ = std::string(names[item % 5]) + " 第" + std::to_string(item + 1) + "部";
                break;
            case 2:
                text_ = std::to_string(700 + item % 900) + " MB";
                break;
            default:
                text_ = "2026-12-" + std::to_string(10 + item % 18);
                break;
        }
        return text_.c_str();
    }
    CPaintManagerUI& Manager() { return m_PaintManager; }

protected:
    CDuiString GetSkinFolder() override { return ""; }
    CDuiString GetSkinFile() override { return "screenshot.xml"; }
    LPCTSTR GetWindowClassName() const override { return "ToolkitSample"; }

private:
    std::string text_;
};

// Distinct colours: a real rendering of text and icons has many, an
// unpainted window one.
int DistinctColours(const QImage& shot) {
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    return colours.size();
}

TEST(Screenshot, SampleWindowUnderXvfb) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    SampleWindow window;
    ASSERT_NE(window.Create(0, "zunvo影音 工具包示例", UI_WNDSTYLE_FRAME, 0), 0u);
    auto* list = static_cast<CListUI*>(window.Manager().FindControl("list_search"));
    ASSERT_NE(list, nullptr);
    list->SetTextCallback(&window);
    for (int i = 0; i < 1000; ++i) {
        auto* row = new CListTextElementUI;
        row->SetFixedHeight(28);
        list->Add(row);
    }
    list->SelectItem(2, false, false);
    window.CenterWindow();
    window.ShowWindow(true, true);
    EXPECT_EQ(list->GetCount(), 1000);

    // Grabbed again until the painted window has reached the screen.
    std::string path;
    QImage shot;
    zunvo::test::PumpUntil(
        [&] {
            path = zunvo::test::SaveScreenshot("toolkit_sample", window.GetWidget()->winId());
            shot = QImage(QString::fromStdString(path));
            return shot.size() == QSize(720, 480) && DistinctColours(shot) > 40;
        },
        10s);
    ASSERT_FALSE(path.empty()) << "import could not grab the window";
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(720, 480));
    // The window's own colours show, not a default grey: the background, the
    // accented button and the selected tab.
    const QColor background = shot.pixelColor(360, 470);
    EXPECT_LT(background.lightness(), 60) << background.name().toStdString();
    const QPoint play = window.Manager().FindControl("btnPlay")->GetWidget()->geometry().center();
    const QPoint playInWindow =
        window.Manager().FindControl("btnPlay")->GetWidget()->parentWidget()->mapTo(
            window.GetWidget(), play);
    const QColor accent = shot.pixelColor(playInWindow.x() + 30, playInWindow.y() + 10);
    EXPECT_GT(accent.blue(), 200) << accent.name().toStdString();
    EXPECT_GT(accent.blue(), accent.red() + 80);
    EXPECT_GT(DistinctColours(shot), 40);
    window.DestroyWindow();
}

}  // namespace

/*
 * Checks the rectangles the toolkit lays out for sample.xml. Each test builds a TestWindow in
 * SetUp, lets queued events run with Settle, and compares GetPos results with pixel values worked
 * out from fixed sizes, padding, insets, stretch limits and float positions. Later tests change
 * visibility, widths, window size, tab page and children at run time, then check the reflow. The
 * last test checks that a web browser control forwards calls to an engine set after navigation and
 * sizes the engine's view to itself.
 */
#include <gtest/gtest.h>

#include "toolkit_fixture.h"

namespace zunvo::toolkit::test {
namespace {

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TestWindow>("sample.xml");
        ASSERT_NE(window->Create(0, "layout", UI_WNDSTYLE_FRAME, 0), 0u);
        Settle();
    }
    void TearDown() override {
        window->DestroyWindow();
        window.reset();
        Settle();
    }
    // A missing name records a failure naming it and returns an all-zero RECT, so the comparison
    // fails rather than dereferencing null.
    RECT Pos(const char* name) {
        CControlUI* c = window->Find(name);
        EXPECT_NE(c, nullptr) << name;
        return c != nullptr ? c->GetPos() : RECT{};
    }
    std::unique_ptr<TestWindow> window;
};

TEST_F(LayoutTest, FixedSizesStretchPaddingInsetAndFloat) {
    struct Case {
        const char* name;
        RECT rc;
    };
    // In the caption row, the title's 200 plus 4 padding starts the gap at 204, and the buttons
    // pack from the right in 24-wide slots 4 apart (616, 588, 560), so the gap ends at 556. In
    // row1, the 8 inset and 8 padding give 8..158, 166..246 and 254..294, and the 4 inset gives
    // 36..68. In row2, 200+100+120 end at 420 and leave 220; stretchB stops at 60 and stretchA
    // takes 160.
    const Case cases[] = {
        {"root", {0, 0, 640, 480}},
        // Caption row: 200 fixed, one stretch, three 24-wide buttons (one hidden), childpadding 4.
        {"caption", {0, 0, 640, 32}},
        {"title", {0, 0, 200, 32}},
        {"captionGap", {204, 0, 556, 32}},
        {"minbtn", {560, 0, 584, 24}},
        {"maxbtn", {588, 0, 612, 24}},
        {"closebtn", {616, 0, 640, 24}},
        // Row with inset 8,4,8,4 and childpadding 8.
        {"row1", {0, 32, 640, 72}},
        {"editURL", {8, 36, 158, 68}},
        {"editPwd", {166, 36, 246, 68}},
        {"btnA", {254, 36, 294, 60}},
        // Two stretch controls share 220 pixels; one is held to its maximum of 60.
        {"slider", {0, 72, 200, 102}},
        {"progress", {200, 72, 300, 102}},
        {"rich", {300, 72, 420, 102}},
        {"stretchA", {420, 72, 580, 102}},
        {"stretchB", {580, 72, 640, 102}},
        {"tabs", {0, 102, 640, 222}},
        {"tree", {0, 102, 200, 222}},
        // Padding 4,2,4,2 around the container; the float child sits at its pos inside it.
        {"floatHost", {4, 224, 636, 274}},
        {"floater", {14, 229, 44, 249}},
    };
    // floater's 14,229 is floatHost's 4,224 corner plus its own 10,5 offset.
    for (const Case& c : cases) {
        EXPECT_EQ(Pos(c.name), c.rc)
            << c.name << " at " << Pos(c.name).left << "," << Pos(c.name).top << ","
            << Pos(c.name).right << "," << Pos(c.name).bottom;
    }
    // The widgets are where the controls are.
    QWidget* btnA = window->Widget("btnA");
    const QPoint at = btnA->mapTo(window->GetWidget(), QPoint(0, 0));
    EXPECT_EQ(at, QPoint(254, 36));
    EXPECT_EQ(btnA->size(), QSize(40, 24));
}

// restorebtn takes hidden maxbtn's 588 slot, and a 100-wide title starts the gap at 104.
TEST_F(LayoutTest, HidingAndResizingReflowsTheRow) {
    window->Find("restorebtn")->SetVisible(true);
    window->Find("maxbtn")->SetVisible(false);
    window->Find("title")->SetFixedWidth(100);
    Settle();
    EXPECT_EQ(Pos("captionGap"), (RECT{104, 0, 556, 32}));
    EXPECT_EQ(Pos("restorebtn"), (RECT{588, 0, 612, 24}));
    EXPECT_FALSE(window->Widget("maxbtn")->isVisible());
    // The window grows: stretch controls take the new room, fixed ones keep their size.
    window->GetWidget()->resize(800, 480);
    Settle();
    // The 160 extra pixels all go to stretch controls: the gap ends at 556+160=716, closebtn moves
    // to 776, stretchA grows from 160 to 320, and stretchB stays at its 60 maximum.
    EXPECT_EQ(Pos("captionGap"), (RECT{104, 0, 716, 32}));
    EXPECT_EQ(Pos("closebtn"), (RECT{776, 0, 800, 24}));
    EXPECT_EQ(Pos("stretchA").right - Pos("stretchA").left, 320);
    EXPECT_EQ(Pos("stretchB").right - Pos("stretchB").left, 60);
}

TEST_F(LayoutTest, MinimumWinsWhenRoomRunsOut) {
    // Clearing the minimum size lets the window shrink to 440, which takes 200 of row2's 220 spare
    // pixels.
    window->GetWidget()->setMinimumSize(0, 0);
    window->GetWidget()->resize(440, 480);
    Settle();
    // 20 pixels remain for two stretch controls; stretchB keeps its minimum of 30.
    EXPECT_EQ(Pos("stretchB").right - Pos("stretchB").left, 30);
    EXPECT_EQ(Pos("stretchA").right - Pos("stretchA").left, 0);
}

TEST_F(LayoutTest, TabLayoutShowsOnePage) {
    auto* tabs = window->Find<CTabLayoutUI>("tabs");
    ASSERT_TRUE(tabs->SelectItem(0));
    Settle();
    EXPECT_TRUE(window->Find("list")->IsVisible());
    EXPECT_TRUE(window->Widget("list")->isVisible());
    EXPECT_FALSE(window->Widget("page1")->isVisible());
    EXPECT_EQ(Pos("list"), (RECT{0, 102, 640, 222}));
    ASSERT_TRUE(tabs->SelectItem(window->Find("page1")));
    Settle();
    EXPECT_FALSE(window->Widget("list")->isVisible());
    EXPECT_TRUE(window->Widget("page1")->isVisible());
    // Index 5 is past the pages, so the selection stays on page 1.
    EXPECT_FALSE(tabs->SelectItem(5));
    EXPECT_EQ(tabs->GetCurSel(), 1);
}

TEST_F(LayoutTest, SetFixedXYMovesAFloatControl) {
    CControlUI* floater = window->Find("floater");
    floater->SetFixedXY(SIZE{100, 10});
    Settle();
    // The offset is taken from floatHost's 4,224 corner, and the 30 by 20 size is kept.
    EXPECT_EQ(Pos("floater"), (RECT{104, 234, 134, 254}));
}

TEST_F(LayoutTest, ContainersAddAndRemoveAtRunTime) {
    auto* host = window->Find<CContainerUI>("row2");
    auto* extra = new CButtonUI;
    extra->SetName("extra");
    extra->SetFixedWidth(20);
    // extra, 20 wide at index 0, pushes slider from 0..200 to 20..220 until it is removed again.
    ASSERT_TRUE(host->AddAt(extra, 0));
    Settle();
    EXPECT_EQ(window->Find("extra"), extra);
    EXPECT_EQ(Pos("extra"), (RECT{0, 72, 20, 102}));
    EXPECT_EQ(Pos("slider"), (RECT{20, 72, 220, 102}));
    EXPECT_TRUE(window->GetWidget()->isAncestorOf(extra->GetWidget()));
    ASSERT_TRUE(host->Remove(extra));
    Settle();
    EXPECT_EQ(window->Find("extra"), nullptr) << "a removed control is forgotten by name";
    EXPECT_EQ(Pos("slider"), (RECT{0, 72, 200, 102}));
    EXPECT_FALSE(host->Remove(nullptr));
}

}  // namespace
}  // namespace zunvo::toolkit::test

namespace zunvo::toolkit::test {
namespace {

// Records each call as a line in the caller's log and remembers the last URL. It returns itself as
// the native object, so the test can compare it with GetWebBrowser2.
class FakeEngine : public IWebBrowserEngine {
public:
    explicit FakeEngine(std::vector<std::string>* log) : log_(log) {}
    void Navigate(const CDuiString& url) override {
        log_->push_back("go " + url);
        url_ = url;
    }
    void GoBack() override { log_->push_back("back"); }
    void GoForward() override { log_->push_back("forward"); }
    void Refresh() override { log_->push_back("refresh"); }
    CDuiString CurrentUrl() const override { return url_; }
    void* NativeObject() override { return this; }

private:
    std::vector<std::string>* log_;
    CDuiString url_;
};

TEST_F(LayoutTest, WebBrowserHostsAnEngineViewThatFillsIt) {
    auto* web = window->Find<CWebBrowserUI>("web");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetWebBrowser2(), nullptr);
    // With no engine, the URL is only remembered; it later reaches the engine as its first go,
    // ahead of the calls made after SetEngine.
    web->Navigate2("http://127.0.0.1/first");
    EXPECT_EQ(web->GetCurrentUrl(), "http://127.0.0.1/first") << "remembered until an engine comes";
    std::vector<std::string> log;
    auto engine = std::make_unique<FakeEngine>(&log);
    FakeEngine* raw = engine.get();
    // The view is made a child of the host widget, as an engine's own view would be. After
    // NeedUpdate and Settle it must cover the control's rectangle exactly.
    auto* view = new QWidget(web->HostWidget());  // what the engine piece puts in
    web->SetEngine(std::move(engine));
    EXPECT_EQ(web->GetWebBrowser2(), raw);
    web->GoBack();
    web->GoForward();
    web->Navigate2("http://127.0.0.1/second");
    EXPECT_EQ(log, (std::vector<std::string>{"go http://127.0.0.1/first", "back", "forward",
                                             "go http://127.0.0.1/second"}));
    window->Manager().NeedUpdate();
    Settle();
    const RECT rc = web->GetPos();
    EXPECT_EQ(view->size(), QSize(rc.right - rc.left, rc.bottom - rc.top));
    EXPECT_GT(view->width(), 0);
}

}  // namespace
}  // namespace zunvo::toolkit::test

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

#include "toolkit_fixture.h"

namespace zunvo::toolkit::test {
namespace {

// Collects the toolkit's warnings for the test that holds it.
class WarningLog {
public:
    WarningLog() {
        Instance() = this;
        previous_ = qInstallMessageHandler(&WarningLog::Handle);
    }
    ~WarningLog() {
        qInstallMessageHandler(previous_);
        Instance() = nullptr;
    }
    QString All() const { return lines_.join('\n'); }
    int Count() const { return static_cast<int>(lines_.size()); }

private:
    static WarningLog*& Instance() {
        static WarningLog* log = nullptr;
        return log;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (Instance() != nullptr && type == QtWarningMsg && ctx.category != nullptr &&
            QString(ctx.category).startsWith("zunvo.toolkit")) {
            Instance()->lines_ << msg;
        }
    }
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new TestWindow("sample.xml");
        ASSERT_NE(window->Create(0, "sample", UI_WNDSTYLE_FRAME, 0), 0u);
        Settle();
    }
    void TearDown() override {
        window->DestroyWindow();
        delete window;
        Settle();
    }
    TestWindow* window = nullptr;
};

TEST_F(BuilderTest, EveryControlTypeIsBuiltFromTheLayout) {
    const std::pair<const char*, const char*> expected[] = {
        {"root", "VerticalLayoutUI"}, {"caption", "HorizontalLayoutUI"},
        {"title", "LabelUI"},         {"captionGap", "ControlUI"},
        {"closebtn", "ButtonUI"},     {"editURL", "EditUI"},
        {"opt1", "OptionUI"},         {"link", "TextUI"},
        {"slider", "SliderUI"},       {"progress", "ProgressUI"},
        {"rich", "RichEditUI"},       {"tabs", "TabLayoutUI"},
        {"list", "ListUI"},           {"tree", "TreeViewUI"},
        {"nodeHead", "TreeNodeUI"},   {"btnClear", "ButtonUI"},
        {"web", "WebBrowserUI"},      {"included", "VerticalLayoutUI"},
        {"incLabel", "LabelUI"},      {"custom", "CustomControl"},
        {"floatHost", "ContainerUI"}, {"floater", "ControlUI"},
    };
    for (const auto& [name, klass] : expected) {
        CControlUI* c = window->Find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_STREQ(c->GetClass(), klass) << name;
        EXPECT_EQ(c->GetManager(), &window->Manager()) << name;
    }
    // Every control is backed by a real widget inside the window.
    for (const char* name : {"title", "closebtn", "editURL", "slider", "list", "tree", "web"}) {
        QWidget* w = window->Widget(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(window->GetWidget()->isAncestorOf(w)) << name;
    }
    EXPECT_EQ(window->Find("Closebtn"), window->Find("closebtn"))
        << "lookup falls back to any case";
    EXPECT_EQ(window->Find("nosuch"), nullptr);
}

TEST_F(BuilderTest, AttributesReachTheControls) {
    auto* title = window->Find<CLabelUI>("title");
    EXPECT_EQ(title->GetText(), "标题 Title");
    EXPECT_EQ(title->GetToolTip(), "caption tip");
    EXPECT_EQ(title->GetWidget()->toolTip(), QString("caption tip"));
    EXPECT_EQ(title->GetTextColor(), 0xFFE8E9ECu) << "#RRGGBB is opaque";
    EXPECT_EQ(title->GetWidget()->font().pixelSize(), 16);
    EXPECT_TRUE(title->GetWidget()->font().bold());

    auto* btnA = window->Find<CButtonUI>("btnA");
    EXPECT_EQ(btnA->GetTag(), 7u);
    EXPECT_EQ(btnA->GetUserData(), "ud-a");
    EXPECT_EQ(btnA->GetTextColor(), 0xFF102030u) << "from the Default element";
    EXPECT_EQ(btnA->GetFixedHeight(), 24) << "from the Default element";
    EXPECT_EQ(window->Find<CButtonUI>("btnC")->GetTextColor(), 0xFF00FF00u) << "own value wins";
    EXPECT_FALSE(window->Find("btnB")->IsEnabled());
    EXPECT_FALSE(window->Widget("btnB")->isEnabled());
    EXPECT_FALSE(window->Find("restorebtn")->IsVisible());
    EXPECT_FALSE(window->Widget("restorebtn")->isVisible());

    auto* edit = window->Find<CEditUI>("editURL");
    EXPECT_EQ(edit->GetText(), "hello");
    auto* pwd = window->Find<CEditUI>("editPwd");
    EXPECT_TRUE(pwd->IsPasswordMode());
    EXPECT_EQ(static_cast<QLineEdit*>(pwd->GetWidget())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(static_cast<QLineEdit*>(pwd->GetWidget())->maxLength(), 8);

    EXPECT_TRUE(window->Find<COptionUI>("opt1")->IsSelected());
    EXPECT_FALSE(window->Find<COptionUI>("opt2")->IsSelected());
    EXPECT_STREQ(window->Find<COptionUI>("opt2")->GetGroup(), "g");

    auto* slider = window->Find<CSliderUI>("slider");
    EXPECT_EQ(slider->GetMinValue(), 0);
    EXPECT_EQ(slider->GetMaxValue(), 100);
    EXPECT_EQ(slider->GetValue(), 40);
    auto* progress = window->Find<CProgressUI>("progress");
    EXPECT_EQ(progress->GetMinValue(), 10);
    EXPECT_EQ(progress->GetMaxValue(), 20);
    EXPECT_EQ(progress->GetValue(), 15);
    progress->SetValue(99);
    EXPECT_EQ(progress->GetValue(), 20) << "values are clamped to the range";

    auto* list = window->Find<CListUI>("list");
    ASSERT_NE(list->GetHeader(), nullptr);
    EXPECT_EQ(list->GetHeader()->GetCount(), 2);
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetHeader()->GetItemAt(1)->GetText(), "名称");
    EXPECT_EQ(list->GetItemHeight(), 22);

    auto* tree = window->Find<CTreeViewUI>("tree");
    EXPECT_EQ(tree->GetCount(), 1);
    EXPECT_EQ(tree->GetItemAt(0), window->Find("nodeHead"));
    EXPECT_EQ(window->Find<CTreeNodeUI>("nodeHead")->GetItemText(), "视频列表");

    auto* link = window->Find<CTextUI>("link");
    EXPECT_TRUE(link->IsShowHtml());
    EXPECT_EQ(link->GetLinkCount(), 1);

    auto* tabs = window->Find<CTabLayoutUI>("tabs");
    EXPECT_EQ(tabs->GetCurSel(), 1) << "selectedid applies once its page exists";
    EXPECT_FALSE(window->Find("list")->IsVisible());
    EXPECT_TRUE(window->Find("page1")->IsVisible());

    EXPECT_EQ(window->Find<CWebBrowserUI>("web")->GetHomePage(), "about:blank");
}

TEST_F(BuilderTest, WindowElementSetsSizeAndFrame) {
    QWidget* w = window->GetWidget();
    EXPECT_EQ(w->size(), QSize(640, 480));
    EXPECT_EQ(w->minimumSize(), QSize(320, 240));
    CPaintManagerUI& m = window->Manager();
    EXPECT_EQ(m.GetCaptionRect(), (RECT{0, 0, 0, 32}));
    EXPECT_EQ(m.GetSizeBox(), (RECT{4, 4, 4, 4}));
    EXPECT_EQ(m.GetRoundCorner().cx, 8);
    EXPECT_FALSE(w->mask().isEmpty()) << "round corners cut the window shape";
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_EQ(window->Rows("windowinit").size(), 1u) << "windowinit is sent once after the build";
}

TEST_F(BuilderTest, ImagesComeFromTheArchive) {
    const QImage* png = CPaintManagerUI::GetImage("IMAGES/PLAY.PNG");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->size(), QSize(32, 32));
    EXPECT_EQ(png->pixelColor(2, 2), QColor(0x3B, 0xA7, 0xF5));
    const QImage* svg = CPaintManagerUI::GetImage("images/icon.svg", 48, 48);
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->size(), QSize(48, 48)) << "vector images render at the size asked for";
    EXPECT_EQ(CPaintManagerUI::GetImage("images/broken.png"), nullptr);
    EXPECT_EQ(CPaintManagerUI::GetImage("images/none.png"), nullptr);
    // A button draws its image: the grabbed widget shows the PNG's colour.
    QWidget* close = window->Widget("closebtn");
    const QImage shot = close->grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(0x3B, 0xA7, 0xF5));
}

struct BadLayout {
    const char* file;
    std::vector<const char*> survivors;
    std::vector<const char*> absent;
    std::vector<const char*> logMentions;
};

class BadLayoutTest : public ::testing::TestWithParam<BadLayout> {};

TEST_P(BadLayoutTest, IsLoggedAndBuildsWhatItCan) {
    const BadLayout& bad = GetParam();
    WarningLog log;
    CPaintManagerUI manager;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(bad.file, nullptr, nullptr, &manager));
    for (const char* name : bad.survivors) {
        ASSERT_NE(root, nullptr) << bad.file;
        EXPECT_NE(root->FindSubControl(name), nullptr) << bad.file << " lost " << name;
    }
    for (const char* name : bad.absent) {
        if (root) {
            EXPECT_EQ(root->FindSubControl(name), nullptr) << bad.file << " built " << name;
        }
    }
    EXPECT_GT(log.Count(), 0) << bad.file;
    for (const char* mention : bad.logMentions) {
        EXPECT_TRUE(log.All().contains(QString::fromUtf8(mention)))
            << bad.file << ": " << mention << "\n"
            << log.All().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, BadLayoutTest,
    ::testing::Values(
        BadLayout{"malformed.xml",
                  {"top", "kept", "open"},
                  {},
                  {"malformed.xml", "malformed or truncated"}},
        BadLayout{
            "truncated.xml", {"top", "kept"}, {}, {"truncated.xml", "malformed or truncated"}},
        BadLayout{"unknown.xml",
                  {"top", "kept", "missingImage", "last"},
                  {"gizmo"},
                  {"unknown.xml", "Gizmo", "sparkle", "colour", "nowhere.xml", "loop.xml"}},
        BadLayout{"missing.xml", {}, {}, {"missing.xml", "not found"}}),
    [](const ::testing::TestParamInfo<BadLayout>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(BuilderText, BrokenImageDrawsNothingAndDoesNotCrash) {
    CPaintManagerUI::RemoveAllImages();  // a broken image is reported once per load
    WarningLog log;
    CPaintManagerUI manager;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(
        "<Button name=\"b\" width=\"20\" height=\"20\" normalimage=\"images/broken.png\" "
        "bkimage=\"file='images/broken.png' corner='2,2,2,2'\"/>",
        nullptr, nullptr, &manager));
    ASSERT_NE(root, nullptr);
    root->SetPos(RECT{0, 0, 20, 20});
    const QImage shot = root->GetWidget()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(log.All().contains("broken image")) << log.All().toStdString();
}

TEST(BuilderText, DeepNestingAndHugeInputsStayBounded) {
    std::string xml;
    for (int i = 0; i < 400; ++i)
        xml += "<VerticalLayout>";
    xml += "<Label name=\"deep\"/>";
    for (int i = 0; i < 400; ++i)
        xml += "</VerticalLayout>";
    CPaintManagerUI manager;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(xml, nullptr, nullptr, &manager));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FindSubControl("deep"), nullptr) << "elements past the depth limit are skipped";
    EXPECT_GT(builder.GetWarningCount(), 0);
}

TEST(BuilderText, CustomTagsGoToTheCallbackWithoutRegardToCase) {
    struct Callback : IDialogBuilderCallback {
        std::vector<std::string> asked;
        CControlUI* CreateControl(LPCTSTR name) override {
            asked.push_back(name);
            if (QString(name).compare("wndmediadisplay", Qt::CaseInsensitive) == 0)
                return new CustomControl;
            return nullptr;
        }
    } callback;
    CPaintManagerUI manager;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(
        builder.Create("<HorizontalLayout><WndMediaDisplay name=\"a\"/><WNDMEDIADISPLAY "
                       "name=\"b\"/><Nope name=\"c\"/>"
                       "<Button name=\"d\"/></HorizontalLayout>",
                       nullptr, &callback, &manager));
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->FindSubControl("a")->GetClass(), "CustomControl");
    EXPECT_STREQ(root->FindSubControl("b")->GetClass(), "CustomControl");
    EXPECT_EQ(root->FindSubControl("c"), nullptr);
    EXPECT_STREQ(root->FindSubControl("d")->GetClass(), "ButtonUI") << "known tags never reach it";
    EXPECT_EQ(callback.asked,
              (std::vector<std::string>{"WndMediaDisplay", "WNDMEDIADISPLAY", "Nope"}));
}

}  // namespace
}  // namespace zunvo::toolkit::test

namespace zunvo::toolkit::test {
namespace {

TEST(ImageAttributes, SourceDestAndCornerPlaceThePicture) {
    struct Case {
        const char* image;
        QPoint inside;
        QPoint outside;
    };
    const Case cases[] = {
        {"images/play.png", {1, 1}, {-1, -1}},
        {"file='images/play.png' dest='4,4,12,12'", {5, 5}, {2, 2}},
        {"file='images/play.png' source='0,0,8,8' dest='10,10,20,20'", {15, 15}, {5, 5}},
        {"file='images/play.png' corner='4,4,4,4'", {1, 1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        CControlUI control;
        control.SetBkImage(c.image);
        control.SetPos(RECT{0, 0, 20, 20});
        const QImage shot = control.GetWidget()->grab().toImage();
        EXPECT_EQ(shot.pixelColor(c.inside), QColor(0x3B, 0xA7, 0xF5)) << c.image;
        if (c.outside.x() >= 0) {
            EXPECT_NE(shot.pixelColor(c.outside), QColor(0x3B, 0xA7, 0xF5)) << c.image;
        }
    }
}

}  // namespace
}  // namespace zunvo::toolkit::test

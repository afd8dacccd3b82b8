#include <gtest/gtest.h>

#include <vector>

#include "toolkit/toolkit.h"

namespace {

using namespace DuiLib;

TEST(Attributes, Colours) {
    struct Case {
        const char* text;
        bool ok;
        DWORD value;
    };
    const Case cases[] = {
        {"#FF102030", true, 0xFF102030},
        {"#80ff0000", true, 0x80FF0000},
        {"#102030", true, 0xFF102030},
        {"#00000000", true, 0x00000000},
        {"0xFF00FF00", true, 0xFF00FF00},
        {"  #ABCDEF", true, 0xFFABCDEF},
        {"#12345", false, 0},
        {"#GG0000", false, 0},
        {"red", false, 0},
        {"", false, 0},
        {"#", false, 0},
        {"#FF1020304", false, 0},
    };
    for (const Case& c : cases) {
        DWORD v = 0xDEADBEEF;
        EXPECT_EQ(ParseColor(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    DWORD v = 0;
    EXPECT_FALSE(ParseColor(nullptr, &v));
}

TEST(Attributes, RectsSizesAndFlags) {
    const RECT r = ParseRect("1, 2,3 ,4");
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(ParseRect("5,6"), (RECT{5, 6, 0, 0})) << "missing fields stay 0";
    EXPECT_EQ(ParseRect("x,y"), (RECT{0, 0, 0, 0}));
    EXPECT_EQ(ParseRect("99999999999,-5"), (RECT{100000, -5, 0, 0})) << "absurd values are clamped";
    const SIZE s = ParseSize("968,600");
    EXPECT_EQ(s.cx, 968);
    EXPECT_EQ(s.cy, 600);
    EXPECT_TRUE(ParseBool("true"));
    EXPECT_TRUE(ParseBool("TRUE"));
    EXPECT_TRUE(ParseBool("1"));
    EXPECT_FALSE(ParseBool("false"));
    EXPECT_FALSE(ParseBool("yes"));
    EXPECT_FALSE(ParseBool(nullptr));
}

TEST(Attributes, ApplyAttributeListSetsEachPair) {
    CLabelUI label;
    label.ApplyAttributeList(
        "name=\"lbl\" text=\"你好 world\" tooltip='tip' width=\"120\" height=\"30\" "
        "textcolor=\"#FF00FF00\" visible=\"false\" enabled=\"false\" tag=\"42\" userdata=\"u\" "
        "padding=\"1,2,3,4\" minwidth=\"10\" maxwidth=\"200\" float=\"true\" pos=\"5,6,25,46\"");
    EXPECT_EQ(label.GetName(), "lbl");
    EXPECT_EQ(label.GetText(), "你好 world");
    EXPECT_EQ(label.GetToolTip(), "tip");
    EXPECT_EQ(label.GetTextColor(), 0xFF00FF00u);
    EXPECT_FALSE(label.IsVisible());
    EXPECT_FALSE(label.IsEnabled());
    EXPECT_EQ(label.GetTag(), 42u);
    EXPECT_EQ(label.GetUserData(), "u");
    EXPECT_EQ(label.GetPadding(), (RECT{1, 2, 3, 4}));
    EXPECT_EQ(label.GetMinWidth(), 10);
    EXPECT_EQ(label.GetMaxWidth(), 200);
    EXPECT_TRUE(label.IsFloat());
    // pos sets the place and the size of a float control.
    EXPECT_EQ(label.GetFixedXY().cx, 5);
    EXPECT_EQ(label.GetFixedXY().cy, 6);
    EXPECT_EQ(label.GetFixedWidth(), 20);
    EXPECT_EQ(label.GetFixedHeight(), 40);
}

TEST(Attributes, MalformedAttributeListsStopSafely) {
    const char* cases[] = {
        "name=\"unterminated",
        "=\"novalue\"",
        "name noequals",
        "name=unquoted",
        "text=\"a\" broken",
        "",
        "   ",
    };
    for (const char* c : cases) {
        CButtonUI button;
        button.ApplyAttributeList(c);
        EXPECT_TRUE(button.GetName().empty()) << c;
    }
    CButtonUI button;
    button.ApplyAttributeList("text=\"kept\" name=\"n");
    EXPECT_EQ(button.GetText(), "kept") << "pairs before the fault are applied";
}

TEST(Attributes, LinkMarkupBecomesRichText) {
    struct Case {
        const char* markup;
        std::vector<const char*> contains;
        size_t links;
    };
    const Case cases[] = {
        {"plain <b>text</b> & more", {"plain &lt;b&gt;text&lt;/b&gt; &amp; more"}, 0},
        {"{u}under{/u}", {"<u>under</u>"}, 0},
        {"{u}toggle{u} after", {"<u>toggle</u> after"}, 0},
        {"{a}site{/a}", {"href=\"link:0\"", ">site</a>"}, 1},
        {"{a}one{a} and {a http://x}two{/a}",
         {"href=\"link:0\"", "href=\"link:1\"", ">two</a>"},
         2},
        {"{b}bold{/b}{n}{i}it{/i}", {"<b>bold</b>", "<br/>", "<i>it</i>"}, 0},
        {"{c #FF0000}red{/c}", {"color:#ff0000", "red</span>"}, 0},
        {"{unknown} braces {", {"{unknown} braces {"}, 0},
        {"{a}unclosed", {"unclosed</a>"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<CDuiString> links;
        const CDuiString html = MarkupToRichText(c.markup, &links);
        for (const char* part : c.contains) {
            EXPECT_NE(html.find(part), std::string::npos) << c.markup << " -> " << html;
        }
        EXPECT_EQ(links.size(), c.links) << c.markup;
    }
    std::vector<CDuiString> links;
    MarkupToRichText("{a http://example.test/}go{/a} {a}plain{/a}", &links);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], "http://example.test/");
    EXPECT_EQ(links[1], "plain") << "a link without a target answers its text";
}

TEST(Attributes, DuiStringHelpers) {
    CDuiString s;
    EXPECT_TRUE(s.IsEmpty());
    s.Format("%02d:%02d:%02d", 1, 2, 3);
    EXPECT_EQ(s, "01:02:03");
    EXPECT_EQ(s.GetLength(), 8);
    EXPECT_EQ(s.Find(":"), 2);
    EXPECT_EQ(s.Find(":", 3), 5);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Mid(3, 2), "02");
    EXPECT_EQ(s.Mid(99), "");
    EXPECT_EQ(s.Right(2), "03");
    EXPECT_EQ(s.Left(2), "01");
    EXPECT_EQ(s.Replace(":", "-"), 2);
    EXPECT_EQ(s, "01-02-03");
    CDuiString name("CloseBtn");
    EXPECT_EQ(name.CompareNoCase("closebtn"), 0);
    EXPECT_NE(name.Compare("closebtn"), 0);
    const char* raw = name;
    EXPECT_STREQ(raw, "CloseBtn");
}

}  // namespace

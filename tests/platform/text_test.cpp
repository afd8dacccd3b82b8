#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace zunvo::platform {
namespace {

TEST(UrlDecode, DecodesPlusAndHexAndKeepsMalformedSequences) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a+b", "a b"},     {"%E4%BD%A0%e5%a5%bd.mkv", "你好.mkv"},
        {"100%", "100%"},   {"50%2", "50%2"},
        {"%zz%4", "%zz%4"}, {"%%41", "%A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
    }
}

TEST(PercentEncodeValue, EscapesOnlyBytesThatCannotStandInAValue) {
    EXPECT_EQ(PercentEncodeValue("abc-_.~/:"), "abc-_.~/:");
    EXPECT_EQ(PercentEncodeValue("http://h/a?b=1"), "http://h/a%3Fb%3D1");
    EXPECT_EQ(PercentEncodeValue("a b&c=d+e%f#g"), "a%20b%26c%3Dd%2Be%25f%23g");
    EXPECT_EQ(PercentEncodeValue("你"), "%E4%BD%A0");
    EXPECT_EQ(PercentEncodeValue(std::string("\x01\x7f", 2)), "%01%7F");
}

TEST(CutAtCharBoundary, NeverSplitsACharacter) {
    const std::string text = "ab你好";  // 2 + 3 + 3 bytes
    EXPECT_EQ(CutAtCharBoundary(text, 8), text);
    EXPECT_EQ(CutAtCharBoundary(text, 7), "ab你");
    EXPECT_EQ(CutAtCharBoundary(text, 5), "ab你");
    EXPECT_EQ(CutAtCharBoundary(text, 4), "ab");
    EXPECT_EQ(CutAtCharBoundary(text, 0), "");
}

TEST(Utf16, RoundTripsChineseAndAstralCharacters) {
    const std::string text = "zunvo影音 😀";
    const std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide.size(), 10u);  // the emoji is a surrogate pair
    EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(EqualsIgnoreCase, FoldsOnlyAsciiLetters) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Config", "CONFIG", true},
        {"homeurl", "HomeUrl", true},
        {"", "", true},
        {"Config", "Confi", false},
        {"a[", "A{", false},
        {"影音", "影音", true},
        {"@", "`", false},
        {"Z", "z", true},
        {"bColse", "bClose", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(CutAtCharBoundary, KeepsWholeFourByteCharactersAndCopesWithBrokenText) {
    const std::string emoji = "a😀";  // 1 + 4 bytes
    for (std::size_t limit = 1; limit < 5; ++limit) {
        EXPECT_EQ(CutAtCharBoundary(emoji, limit), "a") << limit;
    }
    EXPECT_EQ(CutAtCharBoundary(emoji, 5), emoji);
    // Stray continuation bytes never make the cut run past the start.
    const std::string broken("\x80\x80\x80\x80", 4);
    EXPECT_EQ(CutAtCharBoundary(broken, 2), "");
}

TEST(Utf16, MalformedUtf8BecomesReplacementCharacters) {
    const std::u16string wide = Utf8ToUtf16(std::string("a\xff", 2));
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'\xFFFD');
}

TEST(ParsePositiveNumber, TakesOnlyWholeNumbersAboveZero) {
    const struct {
        const char* text;
        std::optional<long> number;
    } cases[] = {
        {"15", 15},          {"60000", 60000},     {nullptr, std::nullopt}, {"", std::nullopt},
        {"0", std::nullopt}, {"-3", std::nullopt}, {"15s", std::nullopt},   {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePositiveNumber(c.text), c.number) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
}  // namespace zunvo::platform

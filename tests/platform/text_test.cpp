#include "platform/text.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(PercentEncodeValue("abc-_.~/:?"), "abc-_.~/:?");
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

}  // namespace
}  // namespace zunvo::platform

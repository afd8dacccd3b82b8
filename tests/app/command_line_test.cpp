#include "app/command_line.h"

#include <gtest/gtest.h>

namespace zunvo::app {
namespace {

struct ArgumentCase {
    const char* raw;
    std::optional<std::string> expected;
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, TakesTheFirstArgumentAndStripsOnlyEnclosingQuotes) {
    const ArgumentCase& c = GetParam();
    const char* argv[] = {"zunvo", c.raw, nullptr};
    EXPECT_EQ(ArgumentFromCommandLine(2, argv), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTest,
    ::testing::Values(
        // A launcher quotes the link: the quotes go, the link stays whole.
        ArgumentCase{"\"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567\"",
                     "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
        // Unquoted links and paths keep their first and last characters.
        ArgumentCase{"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567",
                     "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
        ArgumentCase{"/home/user/电影/片子.torrent", "/home/user/电影/片子.torrent"},
        ArgumentCase{"\"/home/user/带 空格.mkv\"", "/home/user/带 空格.mkv"},
        // Only a quote at both ends counts as enclosing.
        ArgumentCase{"\"half-quoted", "\"half-quoted"}, ArgumentCase{"tail\"", "tail\""},
        ArgumentCase{"\"", "\""},
        // Nothing left: no argument.
        ArgumentCase{"\"\"", std::nullopt}, ArgumentCase{"", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ArgumentFromCommandLine, NoArgumentWhenArgvHasOnlyTheProgram) {
    const char* argv[] = {"zunvo", nullptr};
    EXPECT_EQ(ArgumentFromCommandLine(1, argv), std::nullopt);
    EXPECT_EQ(ArgumentFromCommandLine(0, nullptr), std::nullopt);
}

TEST(ArgumentFromCommandLine, LaterArgumentsAreIgnored) {
    const char* argv[] = {"zunvo", "first", "second", nullptr};
    EXPECT_EQ(ArgumentFromCommandLine(3, argv), std::optional<std::string>("first"));
}

}  // namespace
}  // namespace zunvo::app

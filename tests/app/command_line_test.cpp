#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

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

namespace zunvo::app {
namespace {

TEST(WithAbsolutePath, ARelativeFileBecomesAbsoluteAndEverythingElseStays) {
    test::ScopedTestHome home;
    const std::filesystem::path folder = home.root() / "影片";
    test::WriteFileBytes(folder / "片 子.mkv", "x");
    test::WriteFileBytes(folder / "sub" / "a.torrent", "x");
    std::filesystem::create_directories(folder / "dir");
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    const struct {
        std::string argument;
        std::string expected;
    } cases[] = {
        {"片 子.mkv", (folder / "片 子.mkv").string()},
        {"./sub/../sub/a.torrent", (folder / "sub" / "a.torrent").string()},
        {"dir", "dir"},  // a folder is no file to play
        {"gone.mp4", "gone.mp4"},
        {hash, hash},
        {"magnet:?xt=urn:btih:" + hash, "magnet:?xt=urn:btih:" + hash},
        {"file:///tmp/a.mp4", "file:///tmp/a.mp4"},
        {"/abs/path.mp4", "/abs/path.mp4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithAbsolutePath(c.argument, folder.string()), c.expected) << c.argument;
    }
}

}  // namespace
}  // namespace zunvo::app

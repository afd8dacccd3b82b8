#include "platform/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(ShellOpen, TheRecorderSeesWhatWouldOpen) {
    std::vector<std::string> opened;
    SetShellOpenRecorder([&](const std::string& target) { opened.push_back(target); });
    EXPECT_TRUE(ShellOpen("http://bbs.example.org/forum.php?mod=1&x=影音"));
    EXPECT_TRUE(ShellOpen("/home/用户/Downloads/zazadErazudDown/"));
    EXPECT_FALSE(ShellOpen(""));
    EXPECT_FALSE(ShellOpen("--help")) << "an option is no target";
    SetShellOpenRecorder(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://bbs.example.org/forum.php?mod=1&x=影音",
                                                "/home/用户/Downloads/zazadErazudDown/"}));
}

// Without a recorder the real launcher runs: a stand-in xdg-open first in
// PATH writes down its arguments.
TEST(ShellOpen, StartsXdgOpenWithTheTargetAsOneArgument) {
    test::ScopedTestHome home;
    const auto bin = home.root() / "bin";
    const auto log = home.root() / "opened.txt";
    test::WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" +
                                               log.string() +
                                               ".part'\n"
                                               "mv '" +
                                               log.string() + ".part' '" + log.string() + "'\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    const std::string target = "http://example.org/a b?c=1&d=影音";
    {
        const char* oldPath = std::getenv("PATH");
        test::ScopedEnv path("PATH", bin.string() + ":" + (oldPath ? oldPath : ""));
        ASSERT_TRUE(ShellOpen(target));
        test::PollUntil([&] { return std::filesystem::exists(log); }, 5s);
    }
    EXPECT_EQ(test::ReadFileBytes(log), "1|" + target + "|");
}

}  // namespace
}  // namespace zunvo::platform

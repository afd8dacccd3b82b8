/*
 * Tests the path helpers inside a fresh ScopedTestHome made at the start of each test. It checks
 * where the data folder, settings, database, cookie and download folders land. It checks how
 * XDG_DATA_HOME and XDG_DOWNLOAD_DIR are taken or ignored, and how user-dirs.dirs is read when the
 * download variable is unset. It covers how CommonAppDataFolder falls back to a state folder when
 * its usual place cannot hold a folder, and where ProgramFolder comes from. It also checks how
 * EnsureFolder and FileExists treat folders and files. Tests change environment variables with
 * setenv and unsetenv, so a case depends on the variables set before it in the same test.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

TEST(Paths, FollowTheXdgFoldersOfTheTest) {
    test::ScopedTestHome home;
    const std::string data = (home.dataHome() / "zazaderazud").string();
    // DataFolder is the data home with zazaderazud appended, and the settings, database and cookie
    // paths all sit directly inside it.
    EXPECT_EQ(DataFolder(), data);
    EXPECT_EQ(SettingsPath(), data + "/config.ini");
    EXPECT_EQ(DatabasePath(), data + "/zazaderazud.db");
    EXPECT_EQ(CookiePath(), data + "/cookie");
    const std::string down = (home.downloadDir() / "zazadErazudDown").string();
    EXPECT_EQ(DownloadFolder(false), down);
    // The flag only decides whether a trailing slash is added; the folder itself is the same.
    EXPECT_EQ(DownloadFolder(true), down + "/");
}

TEST(Paths, FallBackToTheHomeFolderWhenVariablesAreMissingOrRelative) {
    test::ScopedTestHome home;
    const std::string h = home.home().string();
    const struct {
        const char* what;
        const char* dataHome;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {"unset", nullptr, h + "/.local/share/zazaderazud"},
        {"empty", "", h + "/.local/share/zazaderazud"},
        {"relative is ignored", "relative/data", h + "/.local/share/zazaderazud"},
        {"absolute", "/srv/data", "/srv/data/zazaderazud"},
    };
    // Every case sets or clears XDG_DATA_HOME before reading, so no case inherits the previous
    // case's value.
    for (const auto& c : cases) {
        if (c.dataHome) {
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        // An unset, empty or relative value all give the same fallback: home plus .local/share
        // plus zazaderazud.
        EXPECT_EQ(DataFolder(), c.expected) << c.what;
    }
}

TEST(Paths, DownloadFolderComesFromUserDirsWhenTheVariableIsUnset) {
    test::ScopedTestHome home;
    // With the variable cleared, DownloadFolder has to look in user-dirs.dirs in the config home,
    // or fall back to home/Downloads.
    unsetenv("XDG_DOWNLOAD_DIR");
    const std::string h = home.home().string();
    const auto dirs = home.configHome() / "user-dirs.dirs";
    const struct {
        const char* what;
        const char* file;  // nullptr: no file
        std::string expected;
    } cases[] = {
        {"no file", nullptr, h + "/Downloads/zazadErazudDown"},
        {"localised below home",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         h + "/下载/zazadErazudDown"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl/\"\n", "/data/dl/zazadErazudDown"},
        {"home itself means unset", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n",
         h + "/Downloads/zazadErazudDown"},
        {"commented out", "#XDG_DOWNLOAD_DIR=\"/x\"\n", h + "/Downloads/zazadErazudDown"},
    };
    for (const auto& c : cases) {
        // The file is removed each round so one case's contents never answer the next; removing a
        // missing file is not an error.
        std::filesystem::remove(dirs);
        if (c.file) {
            test::WriteFileBytes(dirs, c.file);
        }
        // The expected values show that $HOME is replaced by the home folder, a value of only
        // $HOME/ counts as unset, and lines starting with # are skipped. For example, $HOME/下载
        // yields home/下载/zazadErazudDown.
        EXPECT_EQ(DownloadFolder(false), c.expected) << c.what;
        EXPECT_EQ(DownloadFolder(true), c.expected + "/") << c.what;
    }
    // The variable is set after the loop and must override whatever user-dirs.dirs still holds,
    // here the commented-out case.
    setenv("XDG_DOWNLOAD_DIR", "/from/env", 1);
    EXPECT_EQ(DownloadFolder(false), "/from/env/zazadErazudDown") << "the variable wins";
}

TEST(Paths, CommonAppDataFallsBackWhenNotWritable) {
    test::ScopedTestHome home;
    const std::string common = (home.root() / "common" / "zazaderazud").string();
    // Here the common folder sits under the test root's common folder and must be created on first
    // use.
    EXPECT_EQ(CommonAppDataFolder(), common);
    EXPECT_TRUE(std::filesystem::is_directory(common)) << "created when missing";
    // A file where the folder must go cannot be written in.
    setenv("ZUNVO_COMMON_APPDATA", (home.root() / "blocked").c_str(), 1);
    // A regular file named zazaderazud in blocked keeps the folder from being made, so the next
    // call must fall back to the state folder and create it.
    test::WriteFileBytes(home.root() / "blocked" / "zazaderazud", "file");
    const std::string state = (home.root() / "state" / "zazaderazud").string();
    EXPECT_EQ(CommonAppDataFolder(), state);
    EXPECT_TRUE(std::filesystem::is_directory(state));
}

TEST(Paths, ProgramFolderAndFiles) {
    test::ScopedTestHome home;
    setenv("ZUNVO_PROGRAM_DIR", "/opt/zunvo", 1);
    EXPECT_EQ(ProgramFolder(), "/opt/zunvo");
    EXPECT_EQ(ProgramFile("down_voice.wav"), "/opt/zunvo/down_voice.wav");
    unsetenv("ZUNVO_PROGRAM_DIR");
    // Without the override, the folder holding the running executable is expected, read through
    // the /proc/self/exe link.
    EXPECT_EQ(ProgramFolder(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(Paths, EnsureFolderAndFileExists) {
    test::ScopedTestHome home;
    const auto deep = home.root() / "a" / "b" / "c";
    EXPECT_FALSE(FileExists(deep.string()));
    EXPECT_TRUE(EnsureFolder(deep.string()));
    EXPECT_TRUE(EnsureFolder(deep.string())) << "existing is fine";
    EXPECT_TRUE(FileExists(deep.string()));
    test::WriteFileBytes(home.root() / "file", "x");
    // A regular file at the path, or a path running through a file, is a failure rather than an
    // existing folder.
    EXPECT_FALSE(EnsureFolder((home.root() / "file").string()));
    EXPECT_FALSE(EnsureFolder((home.root() / "file" / "below").string()));
}

}  // namespace
}  // namespace zunvo::platform

#include "platform/protocol_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

// What xdg-mime names as the default for `mime`, with no desktop session
// set, so the freedesktop lists decide.
std::string QueryDefault(const char* mime) {
    const std::string command =
        std::string(
            "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION "
            "-u GNOME_DESKTOP_SESSION_ID xdg-mime query default ") +
        mime + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> chunk{};
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get())) {
        out += chunk.data();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

std::string MakeExecutable(const test::ScopedTestHome& home, const std::string& name) {
    const auto path = home.root() / "program" / name;
    test::WriteFileBytes(path, "#!/bin/sh\n");
    chmod(path.c_str(), 0755);
    return path.string();
}

TEST(MagnetProtocol, RegistrationMakesUsTheDefaultAndRemovalUndoesIt) {
    test::ScopedTestHome home;
    const std::string exe = MakeExecutable(home, "zunvo影音");
    ASSERT_EQ(QueryDefault("x-scheme-handler/magnet"), "");
    ASSERT_EQ(RegisterMagnetProtocol(exe), 1);
    EXPECT_EQ(QueryDefault("x-scheme-handler/magnet"), kMagnetDesktopEntry);

    const std::string entry = test::ReadFileBytes(MagnetDesktopEntryPath());
    EXPECT_NE(entry.find("\nExec=" + exe + " %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/magnet;application/x-bittorrent;\n"),
              std::string::npos);
    EXPECT_EQ(MagnetDesktopEntryPath(),
              (home.dataHome() / "applications" / kMagnetDesktopEntry).string());
    const std::string validate =
        "desktop-file-validate '" + MagnetDesktopEntryPath() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0);

    // Registering again at the next start changes nothing.
    const std::string list = test::ReadFileBytes(MimeAppsListPath());
    ASSERT_EQ(RegisterMagnetProtocol(exe), 1);
    EXPECT_EQ(test::ReadFileBytes(MimeAppsListPath()), list);

    ASSERT_EQ(RemoveMagnetProtocol(), 1);
    EXPECT_EQ(QueryDefault("x-scheme-handler/magnet"), "");
    EXPECT_FALSE(std::filesystem::exists(MagnetDesktopEntryPath()));
    EXPECT_EQ(RemoveMagnetProtocol(), 1) << "removing twice is no failure";
}

TEST(MagnetProtocol, OtherAssociationsSurviveBothWays) {
    test::ScopedTestHome home;
    const std::string before =
        "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
        "x-scheme-handler/magnet=other-client.desktop;\n\n[Added Associations]\n"
        "video/mp4=mpv.desktop;\n";
    test::WriteFileBytes(MimeAppsListPath(), before);
    ASSERT_EQ(RegisterMagnetProtocol(MakeExecutable(home, "zunvo")), 1);
    EXPECT_EQ(test::ReadFileBytes(MimeAppsListPath()),
              "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
              "x-scheme-handler/magnet=zazaderazud-magnet.desktop;other-client.desktop;\n\n"
              "[Added Associations]\nvideo/mp4=mpv.desktop;\n");
    ASSERT_EQ(RemoveMagnetProtocol(), 1);
    EXPECT_EQ(test::ReadFileBytes(MimeAppsListPath()), before);
}

TEST(MagnetProtocol, FailsWithZeroWhenTheFoldersCannotBeWritten) {
    test::ScopedTestHome home;
    // A file where the applications folder should be.
    test::WriteFileBytes(home.dataHome() / "applications", "not a folder");
    EXPECT_EQ(RegisterMagnetProtocol(MakeExecutable(home, "zunvo")), 0);
    EXPECT_EQ(RegisterMagnetProtocol("/bad\npath"), 0);
    EXPECT_EQ(RegisterMagnetProtocol(""), 0);
}

// An installation's entry in a data folder of XDG_DATA_DIRS.
std::filesystem::path InstallEntry(const test::ScopedTestHome& home, const std::string& exe) {
    const auto prefix = home.root() / "prefix" / "share";
    test::WriteFileBytes(
        prefix / "applications" / kInstalledDesktopEntry,
        "[Desktop Entry]\nType=Application\nName=zunvo影音\nExec=" + DesktopExecLine(exe) +
            "\nMimeType=x-scheme-handler/magnet;application/x-bittorrent;\n");
    setenv("XDG_DATA_DIRS", (prefix.string() + ":/usr/share").c_str(), 1);
    return prefix / "applications" / kInstalledDesktopEntry;
}

TEST(MagnetProtocol, AnInstalledEntryForThisProgramIsReusedNotDoubled) {
    test::ScopedTestHome home;
    const std::string exe = MakeExecutable(home, "zunvo影音 bin");
    // Registered before the installation: our own entry.
    ASSERT_EQ(RegisterMagnetProtocol(exe), 1);
    ASSERT_TRUE(std::filesystem::exists(MagnetDesktopEntryPath()));

    const auto installed = InstallEntry(home, exe);
    EXPECT_EQ(InstalledDesktopEntryFor(exe), installed.string());
    ASSERT_EQ(RegisterMagnetProtocol(exe), 1);
    EXPECT_EQ(QueryDefault("x-scheme-handler/magnet"), kInstalledDesktopEntry);
    EXPECT_FALSE(std::filesystem::exists(MagnetDesktopEntryPath())) << "two entries would compete";

    ASSERT_EQ(RemoveMagnetProtocol(), 1);
    EXPECT_EQ(test::ReadFileBytes(MimeAppsListPath()).find("x-scheme-handler/magnet="),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(installed)) << "the installation's entry is not ours";
    unsetenv("XDG_DATA_DIRS");
}

TEST(MagnetProtocol, AnInstallationOfAnotherProgramIsNotTaken) {
    test::ScopedTestHome home;
    const std::string exe = MakeExecutable(home, "zunvo");
    InstallEntry(home, MakeExecutable(home, "other-build"));
    EXPECT_EQ(InstalledDesktopEntryFor(exe), "");
    ASSERT_EQ(RegisterMagnetProtocol(exe), 1);
    EXPECT_EQ(QueryDefault("x-scheme-handler/magnet"), kMagnetDesktopEntry);
    EXPECT_TRUE(std::filesystem::exists(MagnetDesktopEntryPath()));
    unsetenv("XDG_DATA_DIRS");
}

TEST(DesktopExecLine, QuotesAndEscapesLikeDesktopEntriesRequire) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/opt/zunvo/bin/zunvo影音", "/opt/zunvo/bin/zunvo影音 %u"},
        {"/home/a b/zunvo", "\"/home/a b/zunvo\" %u"},
        {"/x/100%/zunvo", "/x/100%%/zunvo %u"},
        {"/x/a\"b", "\"/x/a\\\\\"b\" %u"},
        {"/x/a$b", "\"/x/a\\\\$b\" %u"},
        {"/x/a\\b", "\"/x/a\\\\\\\\b\" %u"},
        {"/x/a'b", "\"/x/a'b\" %u"},
        {"/x/a\nb", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopExecLine(c.path), c.expected) << c.path;
    }
}

TEST(DesktopExecLine, AnEntryWithSpacesAndQuotesInThePathValidates) {
    test::ScopedTestHome home;
    ASSERT_EQ(RegisterMagnetProtocol(MakeExecutable(home, "my \"player\" $1")), 1);
    const std::string validate =
        "desktop-file-validate '" + MagnetDesktopEntryPath() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << test::ReadFileBytes(MagnetDesktopEntryPath());
}

}  // namespace
}  // namespace zunvo::platform

/*
 * Tests the INI profile functions: GetPrivateProfileString, GetPrivateProfileInt,
 * WritePrivateProfileString, their UTF-16 variants, and the ReadSetting and WriteSetting layer
 * over them. Reads are checked for how they match sections and keys, trim and unquote values, and
 * cut them to a byte budget without splitting a UTF-8 character. They are also checked for the
 * default they give when a file is missing or cannot be read. Writes are checked for editing in
 * place while keeping comments, order and line endings, and for refusing input that would change
 * the file's structure. Further tests check that symbolic links, permissions, concurrent writers
 * and a killed writer all leave a complete, consistent file.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"
#include "platform/text.h"
#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using test::ReadFileBytes;
using test::ScopedTestHome;
using test::WriteFileBytes;

// Each test keeps its INI file at the root of its own ScopedTestHome.
std::string IniPath(const ScopedTestHome& home) {
    return (home.root() / "config.ini").string();
}

TEST(GetPrivateProfileString, ReadsWithTheReaderRules) {
    const std::string longUrl = "http://example.org/" + std::string(600 - 19, 'a');
    // 170 three-byte characters then more: byte 511 falls inside a character.
    std::string chinese;
    // 200 copies of a three-byte character give 600 bytes. A 511-byte cut would end one byte into
    // character 171, so the expected result is 510 bytes, or 170 whole characters.
    for (int i = 0; i < 200; ++i) {
        chinese += "影";
    }
    const struct {
        const char* what;
        std::string file;
        const char* section;
        const char* key;
        // This is the byte budget including room for a terminator: 512 returns at most 511 bytes,
        // while 1 and 0 both return an empty string.
        std::size_t buffer;
        std::string expected;
    } cases[] = {
        {"plain", "[Config]\nHomeUrl=http://a/\n", "Config", "HomeUrl", 512, "http://a/"},
        {"names ignore case", "[config]\nHOMEURL=x\n", "CONFIG", "homeurl", 512, "x"},
        {"spaces around names and value", "  [ Config ]  \n  Key  =  v w  \n", "Config", "Key", 512,
         "v w"},
        {"CRLF", "[Config]\r\nKey=v\r\nOther=w\r\n", "Config", "Other", 512, "w"},
        {"asked names are trimmed too", "[Config]\nKey=v\n", " Config ", " Key\t", 512, "v"},
        {"no final newline", "[Config]\nKey=last", "Config", "Key", 512, "last"},
        {"byte order mark", "\xEF\xBB\xBF[Config]\nKey=v\n", "Config", "Key", 512, "v"},
        {"empty value is not the default", "[Config]\nKey=\n", "Config", "Key", 512, ""},
        {"quotes are removed", "[Config]\nKey=\"a b\"\n", "Config", "Key", 512, "a b"},
        {"unmatched quote stays", "[Config]\nKey=\"a b\n", "Config", "Key", 512, "\"a b"},
        {"value keeps later '='", "[Config]\nKey=a=b\n", "Config", "Key", 512, "a=b"},
        {"comment is no key", "[Config]\n;Key=c\nKey=v\n", "Config", "Key", 512, "v"},
        {"first of duplicate keys", "[Config]\nKey=1\nKey=2\n", "Config", "Key", 512, "1"},
        {"key of another section", "[A]\nKey=a\n[B]\nKey=b\n", "B", "Key", 512, "b"},
        {"key before any section", "Key=x\n[Config]\n", "Config", "Key", 512, "default"},
        {"missing key", "[Config]\nOther=1\n", "Config", "Key", 512, "default"},
        {"missing section", "[User]\nKey=1\n", "Config", "Key", 512, "default"},
        {"Chinese value", "[User]\nusername=张三\n", "User", "username", 512, "张三"},
        {"600 characters give 511 bytes", "[Config]\nHomeUrl=" + longUrl + "\n", "Config",
         "HomeUrl", 512, longUrl.substr(0, 511)},
        {"cut at a whole character", "[Config]\nHomeUrl=" + chinese + "\n", "Config", "HomeUrl",
         512, chinese.substr(0, 510)},
        {"buffer of one", "[Config]\nKey=abc\n", "Config", "Key", 1, ""},
        {"buffer of zero", "[Config]\nKey=abc\n", "Config", "Key", 0, ""},
        {"binary junk around", std::string("\x00\xff\x01[\n", 5) + "[Config]\nKey=v\n\xfe\xfe",
         "Config", "Key", 512, "v"},
        {"unclosed section header", "[Config\nKey=v\n", "Config", "Key", 512, "v"},
    };
    // Each case writes its file into a fresh home and reads with the default text "default", so
    // the cases expecting that word check the fallback. A key above any section header or in
    // another section does not match.
    for (const auto& c : cases) {
        ScopedTestHome home;
        WriteFileBytes(IniPath(home), c.file);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "default", IniPath(home), c.buffer),
                  c.expected)
            << c.what;
    }
}

TEST(GetPrivateProfileString, CutsTheDefaultAndAnswersForAMissingFile) {
    ScopedTestHome home;
    EXPECT_EQ(GetPrivateProfileString("Config", "Key", "default", IniPath(home)), "default");
    // The default is also cut to the budget. 你 and 好 are three bytes each, so a budget of 5 leaves
    // 4 usable bytes and keeps only the first character.
    EXPECT_EQ(GetPrivateProfileString("Config", "Key", "你好", IniPath(home), 5), "你");
    EXPECT_EQ(GetPrivateProfileString("Config", "Key", "x", home.root().string()), "x")
        << "a folder is no file";
}

TEST(GetPrivateProfileString, SurvivesHugeLinesAndBinaryFiles) {
    ScopedTestHome home;
    // The 3 MiB tail is filled by a fixed formula with byte values from 0 to 250, so it contains
    // NULs, newlines and stray bracket and equals bytes after the 4 MiB value line.
    std::string junk(3 << 20, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<char>((i * 7919) % 251);
    }
    WriteFileBytes(IniPath(home), "[Config]\nKey=" + std::string(4 << 20, 'x') + "\n" + junk);
    // With no buffer argument the result is still cut to 511 bytes, the same as an explicit 512.
    EXPECT_EQ(GetPrivateProfileString("Config", "Key", "", IniPath(home)).size(), 511u);
    // The reader must scan the whole file, binary tail included, and end with the default for a
    // section that never appears.
    EXPECT_EQ(GetPrivateProfileString("Nope", "Key", "d", IniPath(home)), "d");
}

TEST(GetPrivateProfileInt, FollowsTheNumberRules) {
    const struct {
        const char* value;  // nullptr: key missing
        int expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"  33  ", 33},
        {"0", 0},
        {"-", 0},
        {"", 7},
        {nullptr, 7},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"\"15\"", 15},
        {"1 2", 1},
    };
    // Expected results: a sign and leading digits are read and trailing text is ignored, and text
    // with no digits gives 0. Only an empty or missing value gives the default 7. Out-of-range
    // numbers clamp to INT_MAX or INT_MIN. Spaces and quotes are stripped first, the same as for
    // strings.
    for (const auto& c : cases) {
        ScopedTestHome home;
        WriteFileBytes(IniPath(home),
                       c.value ? std::string("[Config]\nVolume=") + c.value + "\n" : "[Config]\n");
        EXPECT_EQ(GetPrivateProfileInt("Config", "Volume", 7, IniPath(home)), c.expected)
            << (c.value ? c.value : "(missing)");
    }
}

TEST(WritePrivateProfileString, EditsInPlaceAndKeepsEverythingElse) {
    const struct {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        // std::nullopt asks for the key to be removed rather than set.
        std::optional<std::string> value;
        std::string after;
    } cases[] = {
        {"new file", "", "Config", "Volume", "80", "[Config]\nVolume=80\n"},
        {"replace keeps comments, order and spelling",
         "; top\n[Config]\n; about volume\nVOLUME=10\nbColse=1\n\n[User]\nuid=5\n", "config",
         "volume", "80", "; top\n[Config]\n; about volume\nVOLUME=80\nbColse=1\n\n[User]\nuid=5\n"},
        {"new key after the section's last line", "[Config]\nA=1\n\n[User]\nuid=5\n", "Config", "B",
         "2", "[Config]\nA=1\nB=2\n\n[User]\nuid=5\n"},
        {"new section at the end", "[Config]\nA=1\n", "Version", "VERSION", "30",
         "[Config]\nA=1\n\n[Version]\nVERSION=30\n"},
        {"no final newline", "[Config]\nA=1", "Config", "B", "2", "[Config]\nA=1\nB=2\n"},
        {"last line ends in a lone CR", "[Config]\nA=1\r", "Config", "B", "2",
         "[Config]\nA=1\r\nB=2\n"},
        {"CRLF file stays CRLF", "[Config]\r\nA=1\r\n", "Config", "B", "2",
         "[Config]\r\nA=1\r\nB=2\r\n"},
        {"CRLF replace", "[Config]\r\nA=1\r\nB=3\r\n", "Config", "A", "9",
         "[Config]\r\nA=9\r\nB=3\r\n"},
        {"null deletes the key", "[Config]\nA=1\nB=2\n", "Config", "A", std::nullopt,
         "[Config]\nB=2\n"},
        {"null deletes duplicates too", "[Config]\nA=1\nA=2\nB=2\n", "Config", "A", std::nullopt,
         "[Config]\nB=2\n"},
        {"replace drops later duplicates", "[Config]\nA=1\nB=2\nA=3\n", "Config", "A", "9",
         "[Config]\nA=9\nB=2\n"},
        {"delete of a missing key changes nothing", "[Config]\nB=2\n", "Config", "A", std::nullopt,
         "[Config]\nB=2\n"},
        {"empty section gets the key", "[Config]\n[User]\n", "Config", "A", "1",
         "[Config]\nA=1\n[User]\n"},
        {"empty value", "[User]\npwd=secret\n", "User", "pwd", "", "[User]\npwd=\n"},
        {"Chinese value", "", "User", "username", "张三", "[User]\nusername=张三\n"},
    };
    // An empty before string writes no file, so the first case checks that the writer creates the
    // file from nothing.
    for (const auto& c : cases) {
        ScopedTestHome home;
        if (!c.before.empty()) {
            WriteFileBytes(IniPath(home), c.before);
        }
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, IniPath(home))) << c.what;
        // The expected output keeps the existing spelling of section and key even when they are
        // matched case-insensitively. A new key follows the section's last key line, ahead of any
        // blank line. A new section is appended after a blank line. Later duplicates are dropped.
        // A lone final CR is completed to CRLF while the added line ends in LF.
        EXPECT_EQ(ReadFileBytes(IniPath(home)), c.after) << c.what;
    }
}

TEST(WritePrivateProfileString, RefusesWhatWouldBreakTheFile) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Config", "A", "one\n[User]\npwd=x"},
        {"Config", "A", "x\r"},
        {"Con]fig", "A", "1"},
        {"Config", "A=B", "1"},
        {"", "A", "1"},
        {"Config", " ", "1"},
        {"Config", ";A", "1"},
        {"Config", "[A", "1"},
    };
    // A CR or LF in a value, a ']' in a section, an '=' in a key, an empty or blank name, or a key
    // starting with ';' or '[' would each change how the file parses, so every one must fail and
    // leave the file untouched.
    for (const auto& c : cases) {
        ScopedTestHome home;
        WriteFileBytes(IniPath(home), "[Config]\nA=old\n");
        EXPECT_FALSE(
            WritePrivateProfileString(c.section, c.key, std::string(c.value), IniPath(home)))
            << c.section << "/" << c.key;
        EXPECT_EQ(ReadFileBytes(IniPath(home)), "[Config]\nA=old\n");
    }
}

TEST(WritePrivateProfileString, FailsWithoutHarmWhenTheFolderIsMissingOrReadOnly) {
    ScopedTestHome home;
    // The writer does not create a missing parent folder; it just fails.
    EXPECT_FALSE(WritePrivateProfileString("Config", "A", std::string("1"),
                                           (home.root() / "missing" / "config.ini").string()));
    if (geteuid() != 0) {  // root writes anywhere
        const auto folder = home.root() / "locked";
        WriteFileBytes(folder / "config.ini", "[Config]\nA=old\n");
        // The folder keeps read and search permission but loses write permission while the file
        // itself stays writable, and the write is still expected to fail without touching the old
        // contents.
        std::filesystem::permissions(
            folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(WritePrivateProfileString("Config", "A", std::string("new"),
                                               (folder / "config.ini").string()));
        // Write permission is restored before reading back, so the file can be checked and the
        // folder handled normally afterwards.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadFileBytes(folder / "config.ini"), "[Config]\nA=old\n");
    }
}

TEST(PrivateProfile, SomethingOtherThanAFileInItsPlaceGivesDefaultsAndRefusesWrites) {
    ScopedTestHome home;
    const auto fifo = home.root() / "fifo.ini";
    // mkfifo returns 0 on success. A FIFO and a folder each sit at an .ini path as something other
    // than a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = home.root() / "folder.ini";
    std::filesystem::create_directory(folder);
    for (const auto& path : {fifo, folder}) {
        // A FIFO would block a plain open for ever.
        EXPECT_EQ(GetPrivateProfileString("Config", "A", "d", path.string()), "d") << path;
        EXPECT_EQ(GetPrivateProfileInt("Config", "A", 5, path.string()), 5) << path;
        EXPECT_FALSE(WritePrivateProfileString("Config", "A", std::string("1"), path.string()))
            << path;
    }
    // Neither object may have been replaced by a regular file during the failed writes.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(WritePrivateProfileString, KeepsPermissionsAndSymbolicLinks) {
    ScopedTestHome home;
    const auto real = home.root() / "real.ini";
    const auto link = home.root() / "config.ini";
    WriteFileBytes(real, "[Config]\nA=1\n");
    // The mode is checked afterwards on the link's target, so the write must keep 0600 rather than
    // give the file a new mode.
    chmod(real.c_str(), 0600);
    std::filesystem::create_symlink(real, link);
    // Writing through the link must update its target and leave the link itself in place.
    ASSERT_TRUE(WritePrivateProfileString("Config", "A", std::string("2"), link.string()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), "[Config]\nA=2\n");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary files are left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.root())) {
        files += entry.is_regular_file() || entry.is_symlink();
    }
    // Only real.ini and the link should remain; a leftover temporary file would push the count
    // above 2.
    EXPECT_EQ(files, 2);
}

TEST(WritePrivateProfileString, ConcurrentWritersOfDifferentKeysLoseNothing) {
    ScopedTestHome home;
    const std::string path = IniPath(home);
    std::vector<std::thread> writers;
    // Four threads each write their own key 50 times to the same file, so an unsynchronised
    // read-edit-replace in one thread could drop another thread's key.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &path] {
            for (int i = 0; i < 50; ++i) {
                WritePrivateProfileString("Config", "K" + std::to_string(t), std::to_string(i),
                                          path);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    for (int t = 0; t < 4; ++t) {
        // Every key must hold its thread's last value, 49, and the default -1 would mean the key
        // was lost.
        EXPECT_EQ(GetPrivateProfileInt("Config", "K" + std::to_string(t), -1, path), 49);
    }
}

// A writer killed at a random moment leaves the previous or the next version
// of the file, never a mix or a truncated one.
TEST(WritePrivateProfileString, KillDuringWriteLeavesAWholeFile) {
    ScopedTestHome home;
    const std::string path = IniPath(home);
    // 2 MiB values make each write take long enough for the kill to have a chance of landing in
    // the middle of one.
    const std::size_t blobSize = 2 << 20;
    auto fileFor = [&](char letter) {
        return "[Config]\nBlob=" + std::string(blobSize, letter) + "\n";
    };
    WriteFileBytes(path, fileFor('a'));
    char previous = 'a';
    int changes = 0;
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child rewrites the blob forever, starting at b and cycling through the 26 lowercase
        // letters, and stops only when killed.
        if (child == 0) {
            for (int i = 0;; ++i) {
                WritePrivateProfileString(
                    "Config", "Blob", std::string(blobSize, static_cast<char>('a' + (i + 1) % 26)),
                    path);
            }
        }
        // Waits grow from 20 ms by 17 ms per round, so the kills land at varying points in a
        // write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 17));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string bytes = ReadFileBytes(path);
        // Every version has the same size, so any other size means a truncated or mixed file.
        ASSERT_EQ(bytes.size(), fileFor('a').size()) << "round " << round;
        // Byte 14 is the first blob byte, after the 9 bytes of the section line and the 5 of
        // Blob=. The whole file must then be that one letter repeated.
        const char letter = bytes[14];
        EXPECT_EQ(bytes, fileFor(letter)) << "round " << round;
        // This counts rounds where the letter moved on, which shows the child finished at least
        // one write before being killed.
        changes += letter != previous;
        previous = letter;
        // A budget of blobSize + 1 lets the full blob come back uncut.
        EXPECT_EQ(GetPrivateProfileString("Config", "Blob", "", path, blobSize + 1).size(),
                  blobSize);
    }
    EXPECT_GT(changes, 0) << "the writer never got a write done; the test proved nothing";
}

TEST(Settings, EveryDefaultComesFromAMissingFile) {
    ScopedTestHome home;
    ASSERT_FALSE(FileExists(SettingsPath()));
    using namespace settings;
    // With no file, each setting gives its own default: a string for the text settings and an int
    // for the flags and numbers.
    EXPECT_EQ(ReadSetting(HomeUrl), kDefaultHomeUrl);
    EXPECT_EQ(ReadSetting(DownUrl), DownloadFolder(false));
    EXPECT_NE(ReadSetting(DownUrl).back(), '/') << "no trailing slash";
    EXPECT_EQ(ReadSetting(bColse), 0);
    EXPECT_EQ(ReadSetting(bBaoliu), 1);
    EXPECT_EQ(ReadSetting(bGuanlian), 0);
    EXPECT_EQ(ReadSetting(Volume), 80);
    EXPECT_EQ(ReadSetting(username), "");
    EXPECT_EQ(ReadSetting(pwd), "");
    EXPECT_EQ(ReadSetting(uid), "");
    EXPECT_EQ(ReadSetting(VERSION), 1);
    EXPECT_EQ(ReadSetting(VERSION_NAME), "");
    EXPECT_FALSE(FileExists(SettingsPath())) << "reading never creates the file";
}

TEST(Settings, WritesCreateTheFolderAndReadBack) {
    ScopedTestHome home;
    using namespace settings;
    // Version is written before Config, so it comes first in the file because each new section is
    // appended at the end. The expected text fixes the values the running-version constants write.
    ASSERT_TRUE(WriteSetting(VERSION, kRunningVersion));
    ASSERT_TRUE(WriteSetting(VERSION_NAME, kRunningVersionName));
    ASSERT_TRUE(WriteSetting(Volume, 35));
    EXPECT_EQ(ReadFileBytes(SettingsPath()),
              "[Version]\nVERSION=30\nVERSION_NAME=2.7.1\n\n[Config]\nVolume=35\n");
    EXPECT_EQ(ReadSetting(Volume), 35);
    EXPECT_EQ(ReadSetting(VERSION_NAME), "2.7.1");
}

TEST(Settings, DamagedFlagsReadAsZero) {
    ScopedTestHome home;
    EnsureFolder(DataFolder());
    // Text where a number belongs reads as 0 rather than the default, because a non-empty value
    // without digits parses to 0.
    WriteFileBytes(SettingsPath(), "[Config]\nbBaoliu=yes\nVolume=loud\n");
    EXPECT_EQ(ReadSetting(settings::bBaoliu), 0);
    EXPECT_EQ(ReadSetting(settings::Volume), 0);
}

TEST(ProfileW, ConvertsNamesPathAndValue) {
    ScopedTestHome home;
    const std::u16string path = Utf8ToUtf16(IniPath(home));
    // Names, path and value are converted from UTF-16 to UTF-8, so the narrow reader below sees
    // the same text in the same file.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Config", u"DownUrl", u"/下载/电影", path));
    EXPECT_EQ(GetPrivateProfileStringW(u"config", u"downurl", u"x", path), u"/下载/电影");
    EXPECT_EQ(GetPrivateProfileString("Config", "DownUrl", "", IniPath(home)), "/下载/电影");
    // For the wide reader the budget counts UTF-16 units with one kept for a terminator, so 3
    // leaves 2 units: / and 下.
    EXPECT_EQ(GetPrivateProfileStringW(u"Config", u"DownUrl", u"x", path, 3), u"/下");
    EXPECT_EQ(GetPrivateProfileStringW(u"Config", u"Missing", u"dflt", path), u"dflt");
    // A character outside the basic plane is never split in the unit count.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Config", u"E", u"a\U0001F600", path));
    // The emoji takes two UTF-16 units, so keeping it after a would need 3 units when only 2 fit;
    // just a comes back.
    EXPECT_EQ(GetPrivateProfileStringW(u"Config", u"E", u"", path, 3), u"a");
    // Passing nullopt through the wide writer deletes the key, so the next read falls back to its
    // default.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Config", u"DownUrl", std::nullopt, path));
    EXPECT_EQ(GetPrivateProfileStringW(u"Config", u"DownUrl", u"gone", path), u"gone");
}

}  // namespace
}  // namespace zunvo::platform

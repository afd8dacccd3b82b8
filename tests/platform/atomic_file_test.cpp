/*
 * Checks the atomic file helpers in a per-test home folder. WriteFileAtomically is checked for the
 * modes it gives files and for which leftover temporaries beside the target it removes.
 * ReadWholeFile is checked for which paths yield content.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

namespace fs = std::filesystem;

// Access time at the epoch and modification time 1000 seconds after it make the file look
// abandoned long ago.
void MakeOld(const fs::path& path) {
    const utimbuf times{0, 1000};  // long ago
    utime(path.c_str(), &times);
}

TEST(WriteFileAtomically, NewFilesFollowTheUmaskAndOldOnesKeepTheirMode) {
    test::ScopedTestHome home;
    // Umask 027 clears group write and all of the other bits, so the expected 0640 shows that the
    // new file followed the mask; the old mask comes back right after the write.
    const mode_t previous = umask(027);
    const auto fresh = home.root() / "fresh.ini";
    ASSERT_TRUE(WriteFileAtomically(fresh.string(), "a"));
    umask(previous);
    EXPECT_EQ(fs::status(fresh).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Rewriting an existing 0604 file must keep 0604 rather than apply the mask again.
    chmod(fresh.c_str(), 0604);
    ASSERT_TRUE(WriteFileAtomically(fresh.string(), "b"));
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_EQ(test::ReadFileBytes(fresh), "b");
}

TEST(WriteFileAtomically, ClearsTemporariesOfKilledWritersOnly) {
    test::ScopedTestHome home;
    const auto target = home.root() / "config.ini";
    // The cases vary age, suffix length and base name; only the aged config.ini temporary with a
    // six-character suffix may go.
    const struct {
        const char* name;
        bool old;
        bool remains;
    } files[] = {
        {"config.ini.tmpAbC123", true, false},  // abandoned long ago
        {"config.ini.tmpXyZ789", false, true},  // may be another writer's, right now
        {"config.ini.tmpLonger1", true, true},  // not one of ours
        {"other.ini.tmpAbC123", true, true},    // another file's
        {"config.ini.bak", true, true},
    };
    for (const auto& f : files) {
        test::WriteFileBytes(home.root() / f.name, "x");
        if (f.old) {
            MakeOld(home.root() / f.name);
        }
    }
    ASSERT_TRUE(WriteFileAtomically(target.string(), "[Config]\n"));
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(home.root() / f.name), f.remains) << f.name;
    }
}

TEST(ReadWholeFile, ReadsRegularFilesOnly) {
    test::ScopedTestHome home;
    const auto file = home.root() / "f";
    test::WriteFileBytes(file, std::string("a\0b", 3));
    EXPECT_EQ(ReadWholeFile(file.string()), std::string("a\0b", 3));
    // A missing path, a directory and a device all give nullopt, while an empty file gives an
    // empty string.
    EXPECT_EQ(ReadWholeFile((home.root() / "missing").string()), std::nullopt);
    EXPECT_EQ(ReadWholeFile(home.root().string()), std::nullopt);
    EXPECT_EQ(ReadWholeFile("/dev/zero"), std::nullopt) << "would never end";
    test::WriteFileBytes(home.root() / "empty", "");
    EXPECT_EQ(ReadWholeFile((home.root() / "empty").string()), std::string());
}

}  // namespace
}  // namespace zunvo::platform

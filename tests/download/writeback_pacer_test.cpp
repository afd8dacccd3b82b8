// The write-back pacer against real files: a download's written bytes leave
// the page cache for the disk while it runs, and files are let go of.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "writeback_pacer.h"

namespace zunvo::xldl {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The kernel's page-cache state of one file (cachestat, Linux 6.5).
struct CacheRange {
    std::uint64_t offset;
    std::uint64_t length;
};
// Fields in the order the kernel fills them; only dirty is read.
struct CacheStat {
    std::uint64_t cached;
    std::uint64_t dirty;
    std::uint64_t writeback;
    std::uint64_t evicted;
    std::uint64_t recentlyEvicted;
};
constexpr long kCachestatCall = 451;

// Dirty pages of the file, or -1 when the kernel cannot tell.
long DirtyPages(const fs::path& path) {
    // A read-only descriptor is enough for the query. It is closed before returning on both the
    // success and the failure path.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    CacheRange range{0, 0};  // length 0: to the end of the file
    CacheStat stat{};
    long result = ::syscall(kCachestatCall, fd, &range, &stat, 0);
    ::close(fd);
    // A failing call, for example on a kernel without cachestat, reads as -1, the same as an
    // unopenable file.
    return result == 0 ? static_cast<long>(stat.dirty) : -1;
}

void WriteFile(const fs::path& path, std::size_t bytes) {
    test::WriteFileBytes(path, std::string(bytes, 'z'));
}

int OpenDescriptors() {
    int count = 0;
    // The count also includes any descriptor held by the iteration itself. That extra is the same
    // on every call, so the tests compare counts only against each other.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

class WritebackPacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = home_.downloadDir();
        fs::create_directories(folder_);
        struct statfs info {};
        ASSERT_EQ(::statfs(folder_.c_str(), &info), 0);
        // Memory-backed file systems never write back, so dirty pages would never drop to zero
        // there.
        if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC) {
            GTEST_SKIP() << "the test folder is in memory: nothing is written back";
        }
        // A 1 MiB probe must show dirty pages right after writing. Otherwise DirtyPages cannot
        // tell "written back" from "unknown", and the polls below would mean nothing.
        WriteFile(folder_ / "probe", 1 << 20);
        if (DirtyPages(folder_ / "probe") <= 0) {
            GTEST_SKIP() << "the kernel does not report a file's dirty pages here";
        }
    }

    test::ScopedTestHome home_;
    fs::path folder_;
};

constexpr std::int64_t kMiB = 1024 * 1024;

TEST_F(WritebackPacerTest, WrittenStepsGoToDiskWhileSmallRemaindersWait) {
    WritebackPacer pacer;
    const fs::path large = folder_ / "large.bin";
    const fs::path small = folder_ / "small.bin";
    WriteFile(large, 24 * kMiB);
    WriteFile(small, 4 * kMiB);
    ASSERT_GT(DirtyPages(large), 0);
    // Advanced first, so a pacer that flushed every file it is told about would also clean
    // small.bin and fail the last check.
    pacer.Advance(small.string(), 4 * kMiB);  // below a step: left to the kernel's own timing
    pacer.Advance(large.string(), 24 * kMiB);
    EXPECT_TRUE(test::PollUntil([&] { return DirtyPages(large) == 0; }, 10s));
    EXPECT_GT(DirtyPages(small), 0);
}

TEST_F(WritebackPacerTest, AFileThatAppearsLaterIsTakenUpAStepLater) {
    WritebackPacer pacer;
    const fs::path path = folder_ / "late.bin";
    // The file does not exist yet, so nothing may be scheduled for it. The sleep and check that
    // follow prove the 20 MiB write stays dirty until the second Advance.
    pacer.Advance(path.string(), 10 * kMiB);  // not created yet: skipped quietly
    WriteFile(path, 20 * kMiB);
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(DirtyPages(path), 0);
    pacer.Advance(path.string(), 20 * kMiB);
    EXPECT_TRUE(test::PollUntil([&] { return DirtyPages(path) == 0; }, 10s));
}

TEST_F(WritebackPacerTest, ReleasedAndDestroyedPacersLetGoOfTheirFiles) {
    const int before = OpenDescriptors();
    std::vector<fs::path> files;
    {
        WritebackPacer pacer;
        for (int i = 0; i < 3; ++i) {
            files.push_back(folder_ / ("file" + std::to_string(i)));
            WriteFile(files.back(), 9 * kMiB);
            pacer.Advance(files.back().string(), 9 * kMiB);
        }
        ASSERT_TRUE(test::PollUntil([&] { return DirtyPages(files[2]) == 0; }, 10s));
        // While paced, each file keeps a descriptor open, so three files add at least three.
        EXPECT_GE(OpenDescriptors(), before + 3);
        pacer.Release(files[0].string());
        pacer.Release(files[1].string());
        // After two releases only the third file's descriptor may remain, which is why the bound
        // is before + 1.
        EXPECT_TRUE(test::PollUntil([&] { return OpenDescriptors() <= before + 1; }, 5s));
    }
    // Destroying the pacer closes the last held file, so the count returns exactly to the starting
    // value.
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace zunvo::xldl

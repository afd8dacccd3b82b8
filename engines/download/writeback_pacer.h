#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zunvo::xldl {

// Starts the kernel's write-back of downloads' bytes while they run. The
// transfer flushes a file to disk before it calls the download complete;
// without this, a whole file's worth of dirty pages would wait for that
// moment, and completion would come as late as the disk can take it all in
// one go. Writing back in steps as the data arrives leaves only the last step
// for the final flush. Starting write-back can itself wait while the disk's
// queue is full, so it happens on a thread of its own, never on the caller's.
class WritebackPacer {
public:
    WritebackPacer();
    ~WritebackPacer();
    WritebackPacer(const WritebackPacer&) = delete;
    WritebackPacer& operator=(const WritebackPacer&) = delete;

    // The download of `path` has its first `writtenBytes` bytes in the file.
    // Returns at once; the write-back of what came since the last step starts
    // once that is at least a step's worth.
    void Advance(const std::string& path, std::int64_t writtenBytes);
    // The download of `path` ended or went: lets go of the file.
    void Release(const std::string& path);

    static constexpr std::int64_t kStepBytes = 8 * 1024 * 1024;

private:
    struct File {
        int fd = -1;
        std::int64_t written = 0;    // as last reported
        std::int64_t submitted = 0;  // handed to write-back
        bool busy = false;           // the worker is using fd
        bool released = false;
    };

    void Run();
    bool HasWork() const;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, File> files_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace zunvo::xldl

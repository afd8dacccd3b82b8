#include "writeback_pacer.h"

#include <fcntl.h>
#include <unistd.h>

namespace zunvo::xldl {

WritebackPacer::WritebackPacer() : thread_([this] { Run(); }) {}

WritebackPacer::~WritebackPacer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    for (auto& [path, file] : files_) {
        if (file.fd >= 0) {
            ::close(file.fd);
        }
    }
}

void WritebackPacer::Advance(const std::string& path, std::int64_t writtenBytes) {
    if (path.empty()) {
        return;
    }
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        File& file = files_[path];
        file.released = false;
        file.written = writtenBytes;
        due = !file.busy && writtenBytes - file.submitted >= kStepBytes;
    }
    if (due) {
        wake_.notify_one();
    }
}

void WritebackPacer::Release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        if (found == files_.end()) {
            return;
        }
        found->second.released = true;
    }
    wake_.notify_one();
}

bool WritebackPacer::HasWork() const {
    for (const auto& [path, file] : files_) {
        if (!file.busy &&
            (file.released || file.written - file.submitted >= kStepBytes)) {
            return true;
        }
    }
    return false;
}

void WritebackPacer::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || HasWork(); });
        if (stop_) {
            return;
        }
        for (auto it = files_.begin(); it != files_.end();) {
            File& file = it->second;
            if (file.released) {
                if (file.fd >= 0) {
                    ::close(file.fd);
                }
                it = files_.erase(it);
                continue;
            }
            if (file.written - file.submitted < kStepBytes) {
                ++it;
                continue;
            }
            const std::string path = it->first;
            const std::int64_t written = file.written;
            int fd = file.fd;
            file.busy = true;
            lock.unlock();
            if (fd < 0) {
                // The page cache is the file's, not the descriptor's: a
                // descriptor of our own reaches the pages the transfer wrote.
                fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            }
            // Only starts the write-out of pages not already under way; the
            // whole written prefix is named, so bytes written out of order
            // are caught too.
            const bool started =
                fd >= 0 && ::sync_file_range(fd, 0, written, SYNC_FILE_RANGE_WRITE) == 0;
            lock.lock();
            // `file` stays valid: entries are erased only on this thread.
            file.busy = false;
            file.fd = fd;
            if (started) {
                file.submitted = written;
            } else {
                file.submitted = file.written;  // not there (yet): try again a step later
            }
            ++it;
        }
    }
}

}  // namespace zunvo::xldl

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace zunvo::platform {

namespace {

// The file a write must replace: the target of a symbolic link, so the link
// stays a link.
std::string ResolveTarget(const std::string& path) {
    std::vector<char> resolved(PATH_MAX + 1, '\0');
    if (realpath(path.c_str(), resolved.data()) != nullptr) {
        return resolved.data();
    }
    return path;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class ScopedFd {
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { Close(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        const int result = close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    std::string temporary = target + ".tmpXXXXXX";
    ScopedFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    bool ok = true;
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) {
        ok = fchmod(fd.get(), old.st_mode & 07777) == 0;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd.get(), 0666 & ~mask) == 0;
    }
    ok = ok && WriteAll(fd.get(), bytes) && fdatasync(fd.get()) == 0;
    ok = fd.Close() && ok;
    // The data is on disk before the rename, so after a power cut the name
    // points at the old file or the whole new one. The rename itself is not
    // flushed: that would double the time a settings write holds the caller.
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Non-blocking open, so a FIFO in the file's place cannot hang the reader;
    // only regular files are read.
    ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxWholeFile) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxWholeFile) {
            return std::nullopt;  // grew while being read
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace zunvo::platform

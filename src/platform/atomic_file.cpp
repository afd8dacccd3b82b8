#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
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

constexpr char kTemporaryInfix[] = ".tmp";
constexpr std::size_t kTemporaryLetters = 6;
constexpr time_t kAbandonedAfterSeconds = 60;

// A new file beside `target` that nobody else has: "<target>.tmp" and six
// random letters. Created with mode 0666 so the umask applies as it would to
// any new file (mkstemp would force 0600).
int CreateTemporaryBeside(const std::string& target, std::string* name) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target + kTemporaryInfix;
        for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
            candidate += kLetters[pick(random)];
        }
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *name = candidate;
            return fd;
        }
    }
    return -1;
}

// Temporary files of writers that were killed mid-write are removed once
// they are clearly abandoned (a write takes milliseconds).
void RemoveAbandonedTemporaries(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string prefix =
        (slash == std::string::npos ? target : target.substr(slash + 1)) + kTemporaryInfix;
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kTemporaryLetters ||
            name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        const std::string full = folder + std::string(name);
        struct stat info {};
        if (lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime > kAbandonedAfterSeconds) {
            unlink(full.c_str());
        }
    }
    closedir(listing);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    std::string temporary;
    ScopedFd fd(CreateTemporaryBeside(target, &temporary));
    if (fd.get() < 0) {
        return false;
    }
    bool ok = true;
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) {
        ok = fchmod(fd.get(), old.st_mode & 07777) == 0;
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
    RemoveAbandonedTemporaries(target);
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

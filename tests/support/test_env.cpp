#include "test_env.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zunvo::test {
namespace fs = std::filesystem;

namespace {
fs::path EnvPath(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path(fallback);
}
}  // namespace

ScopedTestHome::ScopedTestHome() {
    std::string pattern = (fs::temp_directory_path() / "zunvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    const struct {
        const char* variable;
        fs::path path;
    } folders[] = {
        {"HOME", home()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_STATE_HOME", root_ / "state"},
        {"XDG_CACHE_HOME", root_ / "cache"},
        {"XDG_RUNTIME_DIR", runtimeDir()},
        {"XDG_DOWNLOAD_DIR", downloadDir()},
        {"ZUNVO_COMMON_APPDATA", root_ / "common"},
    };
    for (const auto& folder : folders) {
        fs::create_directories(folder.path);
        setenv(folder.variable, folder.path.c_str(), 1);
    }
    fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
}

ScopedTestHome::~ScopedTestHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path ProgramDir() {
    return EnvPath("ZUNVO_PROGRAM_DIR", "build/bin");
}
fs::path SourceDir() {
    return EnvPath("ZUNVO_SOURCE_DIR", ".");
}
fs::path BuildDir() {
    return EnvPath("ZUNVO_BUILD_DIR", "build");
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto pumped = [&condition] {
        if (condition()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return false;
    };
    // The last round of events may be the one that made the condition hold.
    return PollUntil(pumped, timeout, std::chrono::milliseconds(2)) || condition();
}

void PumpFor(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
}

int StopChildProcess(pid_t pid, std::chrono::milliseconds grace) {
    kill(pid, SIGTERM);
    int status = 0;
    if (PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, grace,
                  std::chrono::milliseconds(20))) {
        return status;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool LibraryMapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(fileName) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace zunvo::test

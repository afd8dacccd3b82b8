#include "support/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/test_env.h"

namespace zunvo::test {

XvfbDisplay::XvfbDisplay(int width, int height, int depth) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // -noreset: the server outlives its last client, so a test may open
        // and close windows and connections in any order.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    const std::string number = ReadDisplayNumber(fds[0]);
    close(fds[0]);
    if (pid_ <= 0) {
        return;
    }
    if (number.empty()) {
        error_ = "Xvfb gave no display number";
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    displayVariable_.emplace("DISPLAY", display_);
    platformVariable_.emplace("QT_QPA_PLATFORM", "xcb");
    unsetenv("WAYLAND_DISPLAY");
}

std::string XvfbDisplay::ReadDisplayNumber(int fd) {
    std::string number;
    pollfd readable{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&readable, 1, 200) > 0) {
            char buffer[32];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(got));
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "Xvfb exited early";
            return {};
        }
    }
    const auto end = number.find('\n');
    return end == std::string::npos ? std::string() : number.substr(0, end);
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        StopChildProcess(pid_, std::chrono::seconds(1));
    }
}

std::string SaveScreenshot(const std::string& name, unsigned long windowId) {
    std::filesystem::path dir = BuildDir();
    if (dir.empty())
        dir = std::filesystem::current_path();
    dir /= "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path file = dir / (name + ".png");
    QStringList args{"-window", windowId == 0 ? QString("root") : QString::number(windowId),
                     QString::fromStdString(file.string())};
    QProcess import;
    import.start("import", args);
    if (!import.waitForFinished(20000) || import.exitStatus() != QProcess::NormalExit ||
        import.exitCode() != 0 || !std::filesystem::exists(file)) {
        return {};
    }
    return file.string();
}

}  // namespace zunvo::test

/*
 * Runs a private Xvfb server as a child process and learns its display number through a pipe.
 * Start forks, the child execs Xvfb with -displayfd naming the pipe's write end, and the parent
 * reads from the read end until a newline arrives. The resulting ":N" is kept in name_. pid_ holds
 * the child, which the destructor terminates and reaps.
 */
#include "xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zunvo::test {

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        // SIGTERM followed by a blocking waitpid leaves no zombie behind; pid_ of -1 (never
        // started) skips both.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool XvfbDisplay::Start(const std::string& screen, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return false;
    }
    // The write end's descriptor number is passed as text; the child inherits it across exec
    // because it carries no close-on-exec flag.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    // execvp takes a null-terminated array of mutable char pointers, which here point into `args`.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        execvp("Xvfb", argv.data());
        // Reached only when exec fails; _exit avoids running the parent's atexit handlers in the
        // child.
        _exit(127);
    }
    // The parent drops its copy of the write end so that read returns 0 once the child exits
    // without reporting.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        *error = "Xvfb could not be started";
        return false;
    }
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    // Each wait is bounded by 15 seconds, and a short read is appended until a newline arrives.
    while (number.find('\n') == std::string::npos && poll(&waiting, 1, 15000) > 0) {
        char buffer[16];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        *error = "Xvfb did not report its display";
        return false;
    }
    // For example, "99\n" gives the name ":99".
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

}  // namespace zunvo::test

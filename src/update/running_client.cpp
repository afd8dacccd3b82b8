#include "update/running_client.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "platform/instance_channel.h"
#include "update/update_log.h"

namespace zunvo::update {

namespace {

using Clock = std::chrono::steady_clock;

// A process that has ended but is not yet reaped still has its /proc entry,
// in state Z.
bool ProcessRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The state follows the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

}  // namespace

bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    // A pidfd becomes readable when the process ends, reaped or not.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH) {
        return true;
    }
    if (pidfd >= 0) {
        bool ended = false;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd entry{pidfd, POLLIN, 0};
            const int ready =
                poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (ready > 0) {
                ended = true;
                break;
            }
            if (ready == 0 || (ready < 0 && errno != EINTR)) {
                break;
            }
        }
        close(pidfd);
        return ended;
    }
    // Kernels without pidfds: look at the process table.
    while (ProcessRuns(pid)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

ClientQuit QuitRunningClient(std::chrono::milliseconds limit) {
    if (!platform::FindWindow(kClientWindowClass)) {
        return ClientQuit::kNotRunning;
    }
    pid_t pid = 0;
    if (!platform::SendQuit(kClientWindowClass, &pid)) {
        // It may have ended between the two calls.
        if (!platform::FindWindow(kClientWindowClass)) {
            return ClientQuit::kNotRunning;
        }
        qCWarning(lcUpdate) << "the running client does not answer the quit request";
        return ClientQuit::kNoAnswer;
    }
    if (!WaitForProcessEnd(pid, limit)) {
        qCWarning(lcUpdate) << "the running client (process" << pid << ") did not end within"
                            << limit.count() << "ms";
        return ClientQuit::kStillRunning;
    }
    return ClientQuit::kEnded;
}

}  // namespace zunvo::update

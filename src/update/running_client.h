#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace zunvo::update {

// The window class a running client answers under.
inline constexpr char kClientWindowClass[] = "zazaderazud";

enum class ClientQuit {
    kNotRunning,    // no client answers: nothing to end
    kEnded,         // the client's process is gone
    kNoAnswer,      // a client holds the window class but does not answer
    kStillRunning,  // it answered but its process did not end in time
};

// Asks a running client to quit, whatever its close setting says, and waits
// until its process is gone, at most `limit`. Closing the window is not
// enough: by default that only hides the client, which would then still hold
// the single-instance channel when the new client starts.
ClientQuit QuitRunningClient(std::chrono::milliseconds limit);

// Waits until process `pid` has ended (also when it is a child of ours not yet
// reaped), at most `limit`. True when it is gone.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit);

}  // namespace zunvo::update

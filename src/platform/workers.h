#pragma once

#include <chrono>
#include <functional>

namespace zunvo::platform {

// Every worker thread starts here. Workers are detached and counted; at exit
// the program asks them to stop and waits a bounded time.
void StartWorker(std::function<void()> work);
// Number of workers still running.
int RunningWorkers();
// True once the program is shutting down; long transfers check it (libcurl's
// progress callback) and abort.
bool ShutdownRequested();
// Sets the stop flag and waits until no worker runs or `limit` passes.
// Returns true when every worker ended in time (libcurl's global cleanup is
// then safe).
bool RequestShutdownAndWait(std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace zunvo::platform

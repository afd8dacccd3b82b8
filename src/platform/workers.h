#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zunvo::platform {

// Every worker thread starts here. Workers are detached and counted; at exit
// the program asks them to stop and waits a bounded time.
void StartWorker(std::function<void()> work);
// Number of workers still running.
int RunningWorkers();
// True once the program is shutting down, or once the owner of the calling
// OwnedWorker asked it to stop; long transfers check it (libcurl's progress
// callback) and abort.
bool ShutdownRequested();
// Sets the stop flag and waits until no worker runs or `limit` passes.
// Returns true when every worker ended in time (libcurl's global cleanup is
// then safe).
bool RequestShutdownAndWait(std::chrono::milliseconds limit = std::chrono::seconds(2));

// A worker that belongs to an object and never outlives it: counted like
// every worker, asked to stop and joined when the owner lets it go. Once
// stopped, ShutdownRequested() reads true on its thread, so a transfer it is
// inside aborts within about a second.
class OwnedWorker {
public:
    explicit OwnedWorker(std::function<void()> work);
    // Asks the worker to stop and waits until it has ended.
    ~OwnedWorker();
    OwnedWorker(const OwnedWorker&) = delete;
    OwnedWorker& operator=(const OwnedWorker&) = delete;

    void RequestStop();
    bool StopRequested() const;
    // True once the work has returned (or could not start).
    bool Finished() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zunvo::platform

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zunvo::mainwnd {

// Hands a start-up step's window work to the UI thread. Calls made after the
// StartupWorker is gone are dropped, so a step never reaches a window or an
// object of the window that no longer exists.
class StartupUi {
public:
    explicit StartupUi(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
    // Runs `call` on the UI thread. With `wait` (the default) the step waits
    // until it ran; a modal window may run inside it. Returns whether it ran
    // (always true without waiting, unless the owner is already gone).
    bool Run(std::function<void()> call, bool wait = true) const;

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

// The main window's start-up worker: one worker thread that runs the steps in
// the order they were added, each after the previous one has ended. A step
// does its blocking work (disk, network) on the worker and hands what touches
// the window to the UI thread through the StartupUi it is given; it must not
// touch window objects on the worker itself.
class StartupWorker {
public:
    using Step = std::function<void(const StartupUi& ui)>;

    StartupWorker();
    // Later UI calls of the steps are dropped; a step still running ends by
    // itself (the program's shutdown aborts its transfers).
    ~StartupWorker();
    StartupWorker(const StartupWorker&) = delete;
    StartupWorker& operator=(const StartupWorker&) = delete;

    void Add(std::string name, Step step);
    // Starts the worker with the steps added so far (once).
    void Start();

private:
    struct NamedStep {
        std::string name;
        Step run;
    };
    std::vector<NamedStep> steps_;
    std::shared_ptr<std::atomic<bool>> alive_;
    bool started_ = false;
};

}  // namespace zunvo::mainwnd

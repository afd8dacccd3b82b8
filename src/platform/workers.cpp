#include "platform/workers.h"

#include <QLoggingCategory>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcWorkers, "zunvo.platform.workers")

namespace {

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::atomic<bool> stopping{false};
};

// The stop flag of the OwnedWorker running on this thread, if any.
thread_local const std::atomic<bool>* currentStopFlag = nullptr;

WorkerCount& Count() {
    // Never destroyed: detached workers may still finish after main returns.
    static WorkerCount* count = new WorkerCount;
    return *count;
}

// Counts the worker down when it ends, however it ends.
class RunningWorker {
public:
    RunningWorker() = default;
    ~RunningWorker() {
        WorkerCount& count = Count();
        std::lock_guard<std::mutex> lock(count.mutex);
        --count.running;
        count.changed.notify_all();
    }
    RunningWorker(const RunningWorker&) = delete;
    RunningWorker& operator=(const RunningWorker&) = delete;
};

}  // namespace

void StartWorker(std::function<void()> work) {
    WorkerCount& count = Count();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        ++count.running;
    }
    try {
        std::thread([work = std::move(work)] {
            RunningWorker counted;
            try {
                if (work) {
                    work();
                }
            } catch (const std::exception& error) {
                // One failed task must not take the whole program down.
                qCWarning(lcWorkers) << "worker ended with an exception:" << error.what();
            } catch (...) {
                qCWarning(lcWorkers) << "worker ended with an unknown exception";
            }
        }).detach();
    } catch (const std::system_error& error) {
        qCWarning(lcWorkers) << "cannot start a worker:" << error.what();
        std::lock_guard<std::mutex> lock(count.mutex);
        --count.running;
        count.changed.notify_all();
    }
}

int RunningWorkers() {
    WorkerCount& count = Count();
    std::lock_guard<std::mutex> lock(count.mutex);
    return count.running;
}

bool ShutdownRequested() {
    return Count().stopping.load() || (currentStopFlag != nullptr && currentStopFlag->load());
}

bool RequestShutdownAndWait(std::chrono::milliseconds limit) {
    WorkerCount& count = Count();
    count.stopping = true;
    std::unique_lock<std::mutex> lock(count.mutex);
    return count.changed.wait_for(lock, limit, [&count] { return count.running == 0; });
}

struct OwnedWorker::State {
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread thread;
};

OwnedWorker::OwnedWorker(std::function<void()> work) : state_(std::make_shared<State>()) {
    WorkerCount& count = Count();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        ++count.running;
    }
    try {
        state_->thread = std::thread([state = state_, work = std::move(work)] {
            RunningWorker counted;
            currentStopFlag = &state->stop;
            try {
                if (work) {
                    work();
                }
            } catch (const std::exception& error) {
                qCWarning(lcWorkers) << "worker ended with an exception:" << error.what();
            } catch (...) {
                qCWarning(lcWorkers) << "worker ended with an unknown exception";
            }
            currentStopFlag = nullptr;
            state->finished = true;
        });
    } catch (const std::system_error& error) {
        qCWarning(lcWorkers) << "cannot start a worker:" << error.what();
        state_->finished = true;
        std::lock_guard<std::mutex> lock(count.mutex);
        --count.running;
        count.changed.notify_all();
    }
}

OwnedWorker::~OwnedWorker() {
    RequestStop();
    if (!state_->thread.joinable()) {
        return;
    }
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        // Let go from its own work: it ends by itself right after.
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

void OwnedWorker::RequestStop() {
    state_->stop = true;
}

bool OwnedWorker::StopRequested() const {
    return state_->stop.load();
}

bool OwnedWorker::Finished() const {
    return state_->finished.load();
}

}  // namespace zunvo::platform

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
    return Count().stopping.load();
}

bool RequestShutdownAndWait(std::chrono::milliseconds limit) {
    WorkerCount& count = Count();
    count.stopping = true;
    std::unique_lock<std::mutex> lock(count.mutex);
    return count.changed.wait_for(lock, limit, [&count] { return count.running == 0; });
}

}  // namespace zunvo::platform

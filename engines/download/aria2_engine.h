#pragma once

#include <aria2/aria2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/xl_api.h"
#include "task_request.h"
#include "writeback_pacer.h"

namespace zunvo::xldl {

// What a status query reports for one task.
struct TaskStatus {
    std::int32_t state = download::kXlTaskNew;
    std::int32_t failureReason = download::kXlReasonNone;
    std::u16string fileName;
    std::int64_t downloadedBytes = 0;
    std::int64_t totalBytes = 0;
    float fraction = 0.0f;
    std::int32_t bytesPerSecond = 0;
};

// The download engine on libaria2. libaria2 allows one session per process,
// driven from one thread, and its run() call blocks for up to a second; so
// one engine thread owns the session and everything it does, and the calls
// of the entry points never touch aria2: they record what is wanted (a new
// task, start, pause, delete, remove leftovers) and read the status the engine
// thread last published. Every call therefore returns at once.
class Aria2Engine {
public:
    // Starts the engine thread and waits until its session is up. Null with
    // `error` set when the session cannot start.
    static std::unique_ptr<Aria2Engine> Start(std::string* error);
    // Stops every download (partial files keep their control files, so they
    // could be resumed) and ends the engine thread.
    ~Aria2Engine();
    Aria2Engine(const Aria2Engine&) = delete;
    Aria2Engine& operator=(const Aria2Engine&) = delete;

    // A new task, which waits for StartTask; its handle is never 0. A record
    // that cannot be used still gives a handle, whose task reports
    // kXlTaskFailed.
    download::XL_TaskHandle CreateTask(const download::TaskParam& param);
    bool StartTask(download::XL_TaskHandle task);
    bool StopTask(download::XL_TaskHandle task);
    bool DeleteTask(download::XL_TaskHandle task);
    // False for a handle that names no task.
    bool Query(download::XL_TaskHandle task, TaskStatus* status) const;
    // Queues the removal of an unfinished download's partial and control
    // files; false when the record holds no usable name and folder.
    bool DelTempFile(const download::TaskParam& param);
    // Changes a session-wide option (speed limit, user agent, proxy) for what
    // follows.
    void SetGlobalOption(std::string name, std::string value);

private:
    enum class Wish { kPaused, kRunning };

    // One task as the API threads see it; guarded by mutex_.
    struct SharedTask {
        std::optional<TaskRequest> request;  // null when the record was unusable
        std::string rejection;
        Wish wish = Wish::kPaused;
        bool everStarted = false;
        TaskStatus status;
    };

    // One task as the engine thread sees it.
    struct EngineTask {
        std::optional<TaskRequest> request;  // handed to the transfer at the first start
        aria2::A2Gid gid = 0;                // 0 until then
        std::string requestedPath;
        std::string actualPath;  // where the transfer writes, once known
        bool finished = false;   // complete or failed: nothing more to do
        bool complete = false;
    };

    // A deleted task whose files may still need removing.
    struct DeletedTask {
        aria2::A2Gid gid = 0;
        std::string path;
        bool complete = false;
    };

    // A queued file removal, retried until the transfer has let go of the files.
    struct PendingRemoval {
        FileLocation location;
        int attemptsLeft = 50;
    };

    // What the engine thread takes from the API side in one go.
    struct Commands {
        std::vector<std::pair<download::XL_TaskHandle, std::optional<TaskRequest>>> created;
        std::vector<std::pair<download::XL_TaskHandle, Wish>> wishes;
        std::vector<download::XL_TaskHandle> deleted;
        std::vector<FileLocation> removals;
        std::vector<std::pair<std::string, std::string>> options;
    };

    Aria2Engine() = default;
    void ThreadMain();
    bool OpenSession(std::string* error);
    void CloseSession();
    Commands TakeCommands();
    void ApplyCommands(Commands& commands);
    void AddToSession(download::XL_TaskHandle handle, EngineTask& task);
    void ReconcileAndPublish();
    void ProcessRemovals();
    bool IsLiveInSession(aria2::A2Gid gid);
    void Publish(download::XL_TaskHandle handle, const TaskStatus& status);
    void SkipNextPollWait();
    // Tells the engine thread there is something to take (API side).
    void NotifyEngine();
    static int OnDownloadEvent(aria2::Session* session, aria2::DownloadEvent event,
                               aria2::A2Gid gid, void* self);

    // Shared between the API threads and the engine thread.
    mutable std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable wake_;
    bool startDone_ = false;
    bool startOk_ = false;
    std::string startError_;
    std::map<download::XL_TaskHandle, SharedTask> tasks_;
    std::vector<download::XL_TaskHandle> newTasks_;
    std::vector<download::XL_TaskHandle> wishChanged_;
    std::vector<download::XL_TaskHandle> deletedTasks_;
    std::vector<FileLocation> removalRequests_;
    std::vector<std::pair<std::string, std::string>> optionRequests_;
    download::XL_TaskHandle nextHandle_ = 1;
    std::atomic<bool> commandsPending_{false};
    std::atomic<bool> stopRequested_{false};

    // Engine thread only.
    aria2::Session* session_ = nullptr;
    std::map<download::XL_TaskHandle, EngineTask> engineTasks_;
    std::map<download::XL_TaskHandle, Wish> engineWishes_;
    std::vector<DeletedTask> deleted_;
    std::vector<PendingRemoval> removals_;
    bool eventSeen_ = false;
    bool busy_ = true;          // the transfer has work; see ReconcileAndPublish
    aria2::A2Gid wakeGid_ = 0;  // see SkipNextPollWait
    std::chrono::steady_clock::time_point lastPublish_{};
    WritebackPacer writeback_;

    std::thread thread_;
};

}  // namespace zunvo::xldl

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/xl_api.h"

class QTimer;

namespace zunvo::download {

class DownWrapper;

// Texts the download list shows.
inline constexpr char kEngineInitFailedText[] = "初始化下载引擎失败";
inline constexpr char kDuplicateTaskText[] = "该任务已经在任务中";
inline constexpr char kFolderCreateFailedText[] = "下载路径创建失败";
inline constexpr char kQueuedText[] = "正在排队";
inline constexpr char kFirstSpeedText[] = "0kb/s 0%";
inline constexpr char kFinishedText[] = "下载完成";
inline constexpr char kPausedText[] = "暂停下载";
inline constexpr char kFailedText[] = "下载失败";
inline constexpr char kLookingUpText[] = "正在解析影片...";
// The completion sound in the program folder.
inline constexpr char kCompletionSoundName[] = "down_voice.wav";
// The progress tick's period.
inline constexpr int kTickMilliseconds = 1000;
// At most this many tasks download at once.
inline constexpr int kMaxRunning = 2;

enum class TaskState {
    kQueued = 0,
    kDownloading = 1,
    kPaused = 2,
    kFinished = 3,
    kFailed = 4,  // will not finish; only delete takes it away
};

// What one row of the list shows.
struct TaskRow {
    TaskState state = TaskState::kQueued;
    std::string name;       // the file name (UTF-8)
    std::string sizeText;   // raw digits while queued at creation, else "x.xx MB" / "x.xx GB"
    std::string speedText;  // speed and percent, or a state text
    int progress = 0;       // 0 to 100
    std::string failure;    // why a failed task failed (for a tool tip and the log)
};

// Which items of a row's context menu are enabled. `any` false disables the
// whole menu (a queued task).
struct MenuEnables {
    bool any = false;
    bool open = false;
    bool pause = false;
    bool resume = false;
    bool remove = false;
    bool play = false;

    friend bool operator==(const MenuEnables&, const MenuEnables&) = default;
};

// A film as the catalogue gives it, with what the download manager needs to
// look it up again after a restart.
struct DownloadRequest {
    std::string cookie;   // "FTN5K=..."
    std::u16string name;  // the file name to save under
    std::string address;  // the resolved content address
    std::string key;      // torrent_hash
    std::int32_t index = 0;
    std::string sizeText;  // bytes as decimal digits
    std::string sha1;      // for a fresh lookup after a restart
    std::string url;
};

// A task as kept between runs of the client (see DownloadTaskStore).
struct SavedTask {
    std::string key;
    std::int32_t index = 0;
    std::string name;
    std::string fileName;
    std::string sizeText;
    std::string sha1;
    std::string url;
    std::string folder;
    bool finished = false;
    bool paused = false;
};

// Keeps the task list between runs. Calls come from the UI thread; Load's
// answer arrives on the UI thread.
class DownloadTaskStore {
public:
    virtual ~DownloadTaskStore() = default;
    virtual void Load(std::function<void(std::vector<SavedTask>)> done) = 0;
    virtual void Save(const SavedTask& task) = 0;
    virtual void Remove(const std::string& key, std::int32_t index) = 0;
};

// Looks a film up again for a fresh address and cookie (the service's cookies
// do not outlive it). Called on the UI thread; `done` must be called on the UI
// thread, with nullopt when the lookup failed.
struct FreshStream {
    std::string address;
    std::string cookie;
};
using RelookupFunction = std::function<void(const SavedTask& task,
                                            std::function<void(std::optional<FreshStream>)> done)>;

// Hears the queue on the UI thread.
class DownloadQueueObserver {
public:
    virtual ~DownloadQueueObserver() = default;
    virtual void OnRowAdded(int row, const TaskRow& task) = 0;
    virtual void OnRowChanged(int row, const TaskRow& task) = 0;
    virtual void OnRowRemoved(int row) = 0;
    // A message box on the download manager's window, OK button only.
    virtual void OnMessage(const std::string& text) = 0;
    // A task was added: the window comes to the front.
    virtual void OnShowRequested() = 0;
};

// The download list without a window: the engine binding, the tasks in row
// order, at most two downloading, the one-second progress tick, pause, resume,
// delete, clear finished, and the list kept between runs. Everything runs on
// the UI thread; every engine call returns at once.
class DownloadQueue {
public:
    DownloadQueue();
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    void SetObserver(DownloadQueueObserver* observer) { observer_ = observer; }
    // Where tasks are kept between runs; none keeps nothing.
    void SetStore(DownloadTaskStore* store) { store_ = store; }
    void SetRelookup(RelookupFunction relookup) { relookup_ = std::move(relookup); }

    // Loads the engine module and starts it. False, after the message
    // "初始化下载引擎失败", when either fails; downloads stay unusable.
    bool InitDownloads();
    bool EngineReady() const { return wrapper_ != nullptr; }
    // Lists the tasks kept from the last run: finished ones as finished,
    // others queued, each started (after a fresh lookup) when a slot frees.
    void RestoreTasks();

    // Adds a task: a duplicate (same key and index) gives "该任务已经在任务中";
    // a folder that cannot be made or written, or a file name that cannot be
    // a file's name, gives a failed row.
    void AddDownloadTask(const DownloadRequest& request);

    // The progress tick (the timer calls it each second while it runs).
    void Tick();

    void Pause(int row);
    void Resume(int row);
    void Delete(int row);
    // Double-click: pause, resume (or queue when both slots are busy), play.
    // Returns the file to play for a finished task.
    std::optional<std::string> Activate(int row);
    void ClearFinished();
    MenuEnables MenuFor(int row) const;
    // The finished file of `row`: its folder and the engine's file name.
    std::optional<std::string> FinishedFilePath(int row) const;
    // The download folder (DownUrl), with its trailing slash.
    static std::string DownloadFolder();

    int RunningCount() const { return running_; }
    int RowCount() const { return static_cast<int>(tasks_.size()); }
    const TaskRow& Row(int row) const;
    bool TimerActive() const;

    // Size and speed texts of the list.
    static std::string FormatSize(const std::string& decimalBytes);
    static std::string FormatSpeed(std::int64_t deltaBytes, float fraction);
    // Why `name` cannot be a file name in the download folder; empty when it can.
    static std::string FileNameProblem(const std::string& name);

private:
    struct Task;
    void StartTask(Task& task);
    void BeginTransfer(Task& task, const FreshStream& stream);
    void Fail(Task& task, std::string why);
    void FinishTask(Task& task, const std::string& fileName);
    void ReleaseSlot();
    void StartQueued();
    void UpdateTimer();
    void Changed(const Task& task);
    int RowOf(const Task& task) const;
    Task* At(int row);
    void Save(const Task& task);
    void Forget(const Task& task);
    void Append(std::unique_ptr<Task> task);
    void DropEngineTask(Task& task);

    DownloadQueueObserver* observer_ = nullptr;
    DownloadTaskStore* store_ = nullptr;
    RelookupFunction relookup_;
    std::unique_ptr<DownWrapper> wrapper_;
    std::vector<std::unique_ptr<Task>> tasks_;
    int running_ = 0;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> alive_;
};

}  // namespace zunvo::download

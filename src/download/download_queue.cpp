/*
 * Keeps the download list: each row is a task that moves between queued, downloading, paused,
 * finished and failed, with at most kMaxRunning downloading and running_ counting them.
 * AddDownloadTask checks the name and folder, creates an engine task through DownWrapper, and
 * either starts or queues it. A timer, running only while running_ is above zero, polls each
 * downloading task for progress, completion or failure, and StartQueued refills freed slots. Rows
 * are mirrored to the observer and persisted through the store. RestoreTasks brings them back, and
 * an unfinished restored task is looked up again through relookup_ before it continues.
 */
#include "download/download_queue.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "download/down_wrapper.h"
#include "download/task_records.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"
#include "platform/sound.h"
#include "platform/text.h"

Q_LOGGING_CATEGORY(lcDownloads, "zunvo.download.queue")

namespace zunvo::download {

namespace fs = std::filesystem;

// One row's full record. The observer only sees row; the other fields serve the engine and the
// store. id stays fixed while row numbers shift, so asynchronous callbacks find the task by it.
struct DownloadQueue::Task {
    std::uint64_t id = 0;
    TaskRow row;
    std::string key;
    std::int32_t index = 0;
    std::string sizeText;  // as given: decimal digits
    std::string sha1;
    std::string url;
    std::string folder;    // with its trailing slash
    std::string fileName;  // the engine's file name once known, else the given name
    // kNoTask until an engine task exists; restored tasks get one only in BeginTransfer.
    XL_TaskHandle handle = kNoTask;
    std::int64_t lastBytes = 0;
    bool needsLookup = false;  // listed from the last run: no engine task yet
    // Set while relookup_ runs. Tick skips such a task, and a pause clears the flag so the pending
    // answer is ignored.
    bool lookingUp = false;
};

namespace {

std::string Printf(const char* format, double a, double b) {
    // snprintf cuts anything past 63 characters and still ends the text.
    char text[64];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// Words for the engine's failure reasons a person can act on.
std::string FailureText(std::int32_t reason) {
    // Maps the engine's failure reasons to row texts. Any reason not listed shows its number.
    switch (reason) {
        case 9:
            return "磁盘空间不足";
        case 16:
        case 17:
            return "文件写入失败";
        case 2:
        case 6:
            return "网络错误";
        case 3:
        case 4:
        case 22:
        case 24:
            return "服务器拒绝了下载";
        case kXlReasonBadParameters:
        case kXlReasonRejected:
            return "下载地址无效";
        case kXlReasonNoSuchTask:
        case kXlReasonEngineStopped:
            return "下载引擎未运行";
        default:
            return "错误码 " + std::to_string(reason);
    }
}

bool FolderUsable(const std::string& folder) {
    // Creates the folder if needed, then requires a directory the process may write to and enter.
    // A filesystem error counts as unusable.
    if (!platform::EnsureFolder(folder)) {
        return false;
    }
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

DownloadQueue::DownloadQueue()
    : timer_(std::make_unique<QTimer>()), alive_(std::make_shared<bool>(true)) {
    timer_->setInterval(kTickMilliseconds);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
}

DownloadQueue::~DownloadQueue() {
    timer_->stop();
    // Every transfer stops; partial files and their control files stay, so
    // unfinished tasks continue at the next start.
    if (wrapper_) {
        wrapper_->UnInit();
    }
    // Only the in-memory list is dropped. Nothing is removed from the store, so saved tasks come
    // back through RestoreTasks.
    tasks_.clear();
}

bool DownloadQueue::InitDownloads() {
    std::string error;
    std::unique_ptr<DownWrapper> wrapper = DownWrapper::Create(&error);
    // Both a load failure and an engine that refuses Init leave wrapper_ null; every later add
    // then reports kEngineInitFailedText.
    if (!wrapper || !wrapper->Init()) {
        qCWarning(lcDownloads) << "the download engine did not start" << error.c_str();
        if (observer_) {
            observer_->OnMessage(kEngineInitFailedText);
        }
        return false;
    }
    wrapper_ = std::move(wrapper);
    return true;
}

std::string DownloadQueue::DownloadFolder() {
    std::string folder = platform::ReadSetting(platform::settings::DownUrl);
    if (folder.empty()) {
        // An empty setting falls back to the platform's download folder. A missing trailing slash
        // is added, e.g. "/data/films" becomes "/data/films/".
        folder = platform::DownloadFolder(false);
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string DownloadQueue::FormatSize(const std::string& decimalBytes) {
    // Parsed as 64 bits: films over 2 GiB keep their size.
    const long long bytes = std::strtoll(decimalBytes.c_str(), nullptr, 10);
    constexpr double kGiB = 1073741824.0;
    // Above exactly 1 GiB the size shows in GB, otherwise in MB. For example, "3221225472" gives
    // "3.00 GB" and "524288000" gives "500.00 MB"; text with no leading digits parses as 0.
    if (static_cast<double>(bytes) > kGiB) {
        return Printf("%.2f GB", static_cast<double>(bytes) / kGiB, 0);
    }
    return Printf("%.2f MB", static_cast<double>(bytes) / 1048576.0, 0);
}

std::string DownloadQueue::FormatSpeed(std::int64_t deltaBytes, float fraction) {
    // The byte delta since the previous tick is divided by 1024 in integers first. For example,
    // 3,145,728 bytes give 3072 KiB and "3.00Mb/s", and a fraction of 0.5 adds "50.0%". A delta at
    // or below -1024 bytes shows the fixed zero text.
    const double kb = static_cast<double>(deltaBytes / 1024);
    const double percent = static_cast<double>(fraction) * 100.0;
    if (kb > 1024) {
        return Printf("%0.2fMb/s %0.1f%%", kb / 1024.0, percent);
    }
    if (kb >= 0) {
        return Printf("%0.2fKb/s %0.1f%%", kb, percent);
    }
    return Printf("%0.2fKb/s 0%%", 0.0, 0);
}

std::string DownloadQueue::FileNameProblem(const std::string& name) {
    // Counts bytes, not characters: the 255 limit applies to the UTF-8 bytes. Slash, control
    // characters and DEL are refused. An empty result means the name is acceptable.
    if (name.empty() || name == "." || name == "..") {
        return "文件名无效";
    }
    if (name.size() > 255) {
        return "文件名太长";
    }
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c == 0x7f) {
            return "文件名含有不能用的字符";
        }
    }
    return {};
}

const TaskRow& DownloadQueue::Row(int row) const {
    // at() throws on a bad row, whereas At answers null.
    return tasks_.at(static_cast<std::size_t>(row))->row;
}

bool DownloadQueue::TimerActive() const {
    return timer_->isActive();
}

DownloadQueue::Task* DownloadQueue::At(int row) {
    if (row < 0 || row >= RowCount()) {
        return nullptr;
    }
    return tasks_[static_cast<std::size_t>(row)].get();
}

int DownloadQueue::RowOf(const Task& task) const {
    // Linear search by address; returns -1 when the task is not in the list.
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        if (tasks_[i].get() == &task) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DownloadQueue::Changed(const Task& task) {
    if (observer_) {
        observer_->OnRowChanged(RowOf(task), task.row);
    }
}

void DownloadQueue::Append(std::unique_ptr<Task> task) {
    // One counter for every queue in the process; ids start at 1 and are never reused.
    static std::uint64_t nextId = 1;
    task->id = nextId++;
    tasks_.push_back(std::move(task));
    if (observer_) {
        // The observer hears of the row only after it is in tasks_, so RowCount() - 1 is its
        // index.
        observer_->OnRowAdded(RowCount() - 1, tasks_.back()->row);
    }
}

void DownloadQueue::Save(const Task& task) {
    if (!store_) {
        return;
    }
    // The finished and paused flags are derived from the state; queued, downloading and failed
    // rows store both as false.
    SavedTask saved{task.key,
                    task.index,
                    task.row.name,
                    task.fileName,
                    task.sizeText,
                    task.sha1,
                    task.url,
                    task.folder,
                    task.row.state == TaskState::kFinished,
                    task.row.state == TaskState::kPaused};
    store_->Save(saved);
}

void DownloadQueue::Forget(const Task& task) {
    if (store_) {
        store_->Remove(task.key, task.index);
    }
}

void DownloadQueue::AddDownloadTask(const DownloadRequest& request) {
    if (!wrapper_) {
        if (observer_) {
            observer_->OnMessage(kEngineInitFailedText);
        }
        return;
    }
    for (const auto& task : tasks_) {
        // A film is identified by key and index. The same pair already listed, in any state, is
        // refused.
        if (task->key == request.key && task->index == request.index) {
            if (observer_) {
                observer_->OnMessage(kDuplicateTaskText);
            }
            return;
        }
    }
    auto task = std::make_unique<Task>();
    task->key = request.key;
    task->index = request.index;
    task->sizeText = request.sizeText;
    task->sha1 = request.sha1;
    task->url = request.url;
    task->row.name = platform::Utf16ToUtf8(request.name);
    // fileName starts as the display name and is replaced once the engine reports a name of its
    // own.
    task->fileName = task->row.name;
    task->folder = DownloadFolder();
    if (observer_) {
        // Requested even when the checks below then fail.
        observer_->OnShowRequested();
    }

    std::string problem = FileNameProblem(task->row.name);
    // The folder is checked only when the name is valid, and its failure is also announced as a
    // message.
    if (problem.empty() && !FolderUsable(task->folder)) {
        problem = kFolderCreateFailedText;
        if (observer_) {
            observer_->OnMessage(kFolderCreateFailedText);
        }
    }
    if (problem.empty()) {
        auto param = std::make_unique<TaskParam>();
        FillCreateTaskParam(*param, platform::Utf8ToUtf16(request.address),
                            platform::Utf8ToUtf16(request.cookie), request.name,
                            platform::Utf8ToUtf16(task->folder));
        task->handle = wrapper_->CreateTask(*param);
        // A kNoTask handle counts as a rejection only when XL_CreateTask exists. Without that
        // entry point, the task goes ahead with no handle and every engine call on it is skipped.
        if (task->handle == kNoTask && wrapper_->entryPoints().XL_CreateTask) {
            problem = FailureText(kXlReasonRejected);
        }
    }
    // Failed adds are listed but never saved, so they do not return in the next run.
    if (!problem.empty()) {
        qCWarning(lcDownloads) << "download not started:" << problem.c_str();
        task->row.state = TaskState::kFailed;
        task->row.sizeText = FormatSize(task->sizeText);
        task->row.speedText = kFailedText;
        task->row.failure = problem;
        Append(std::move(task));
        return;
    }

    // A queued new task already has its engine task, and needsLookup stays false, so StartQueued
    // later only starts it.
    if (running_ >= kMaxRunning) {
        task->row.state = TaskState::kQueued;
        task->row.sizeText = task->sizeText;
        task->row.speedText = kQueuedText;
        // The reference stays valid after the move, because the Task object itself does not move.
        Task& added = *task;
        Append(std::move(task));
        Save(added);
        return;
    }
    ++running_;
    task->row.state = TaskState::kDownloading;
    task->row.sizeText = FormatSize(task->sizeText);
    task->row.speedText = kFirstSpeedText;
    Task& added = *task;
    Append(std::move(task));
    Save(added);
    wrapper_->StartTask(added.handle);
    UpdateTimer();
}

// running_ is counted before any lookup, so a task being looked up holds a slot. Fail gives the
// slot back if the lookup cannot start or fails.
void DownloadQueue::StartTask(Task& task) {
    ++running_;
    task.row.state = TaskState::kDownloading;
    task.row.sizeText = FormatSize(task.sizeText);
    task.row.speedText.clear();
    if (task.needsLookup) {
        task.lookingUp = true;
        task.row.speedText = kLookingUpText;
        Changed(task);
        if (!relookup_) {
            Fail(task, "无法重新解析影片");
            return;
        }
        SavedTask saved{task.key,  task.index, task.row.name, task.fileName, task.sizeText,
                        task.sha1, task.url,   task.folder,   false};
        // The callback may run after the queue is gone or after rows have shifted. It therefore
        // carries a weak alive flag and the id rather than a Task reference.
        std::weak_ptr<bool> alive = alive_;
        const std::uint64_t id = task.id;
        relookup_(saved, [this, alive, id](std::optional<FreshStream> stream) {
            if (!alive.lock()) {
                return;
            }
            auto it = std::find_if(tasks_.begin(), tasks_.end(),
                                   [id](const auto& t) { return t->id == id; });
            if (it == tasks_.end() || !(*it)->lookingUp) {
                return;  // deleted or paused while it was looked up
            }
            Task& found = **it;
            found.lookingUp = false;
            if (!stream) {
                Fail(found, "重新解析影片失败");
                // The failed lookup freed a slot, which goes straight to the next queued task.
                StartQueued();
                UpdateTimer();
                return;
            }
            BeginTransfer(found, *stream);
            UpdateTimer();
        });
        return;
    }
    Changed(task);
    wrapper_->StartTask(task.handle);
}

void DownloadQueue::BeginTransfer(Task& task, const FreshStream& stream) {
    if (!wrapper_) {
        Fail(task, FailureText(kXlReasonEngineStopped));
        return;
    }
    // The same name in the same folder: the engine finds the partial file and
    // its control file and continues with a Range request.
    auto param = std::make_unique<TaskParam>();
    FillCreateTaskParam(*param, platform::Utf8ToUtf16(stream.address),
                        platform::Utf8ToUtf16(stream.cookie), platform::Utf8ToUtf16(task.fileName),
                        platform::Utf8ToUtf16(task.folder));
    // Checked again on every continuation, not only when the task was first added.
    if (!FolderUsable(task.folder)) {
        Fail(task, kFolderCreateFailedText);
        return;
    }
    task.handle = wrapper_->CreateTask(*param);
    if (task.handle == kNoTask && wrapper_->entryPoints().XL_CreateTask) {
        Fail(task, FailureText(kXlReasonRejected));
        return;
    }
    // lastBytes restarts at 0 for the new engine task, so the first tick's speed covers everything
    // that task reports.
    task.needsLookup = false;
    task.lastBytes = 0;
    task.row.speedText = kFirstSpeedText;
    Changed(task);
    wrapper_->StartTask(task.handle);
}

void DownloadQueue::Fail(Task& task, std::string why) {
    // running_ counts only downloading rows, so a failing queued or paused row leaves it
    // unchanged.
    if (task.row.state == TaskState::kDownloading) {
        --running_;
    }
    task.lookingUp = false;
    task.row.state = TaskState::kFailed;
    task.row.speedText = kFailedText;
    task.row.failure = std::move(why);
    qCWarning(lcDownloads) << "download failed:" << task.row.name.c_str()
                           << task.row.failure.c_str();
    Changed(task);
}

void DownloadQueue::FinishTask(Task& task, const std::string& fileName) {
    // Called only from Tick for downloading tasks, so this decrement matches an earlier increment.
    --running_;
    task.row.state = TaskState::kFinished;
    task.row.speedText = kFinishedText;
    task.row.progress = 100;
    if (!fileName.empty()) {
        task.fileName = fileName;
    }
    Changed(task);
    Save(task);
    platform::PlaySoundFile(platform::ProgramFile(kCompletionSoundName));
}

void DownloadQueue::Tick() {
    if (!wrapper_) {
        return;
    }
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        Task& task = *tasks_[i];
        // Rows in any other state, and rows still being looked up, are not polled.
        if (task.row.state != TaskState::kDownloading || task.lookingUp) {
            continue;
        }
        TaskInfo info;
        // The result is not checked. With no entry point or an unknown task, info keeps its
        // prepared values.
        wrapper_->QueryTaskInfoEx(task.handle, info);
        const std::int32_t state = info.state;
        const std::int64_t bytes = info.downloadedBytes;
        const float fraction = info.fraction;
        if (state == kXlTaskFailed) {
            // Never shown as finished: the slot frees and the row says so.
            Fail(task, FailureText(info.failureReason));
            continue;
        }
        const std::string fileName = platform::Utf16ToUtf8(TaskInfoFileName(info));
        if (!fileName.empty() && fileName != task.fileName) {
            task.fileName = fileName;  // renamed by the engine: the resume needs it
            Save(task);
        }
        // Truncated, so a fraction of 0.456 shows 45.
        task.row.progress = static_cast<int>(fraction * 100);
        task.row.speedText = FormatSpeed(bytes - task.lastBytes, fraction);
        task.lastBytes = bytes;
        if (IsTaskFinishedState(state)) {
            FinishTask(task, fileName);
            continue;
        }
        Changed(task);
    }
    // Slots freed in this tick go to queued tasks at once, even when every
    // running task finished: a queued task never waits for another event.
    StartQueued();
    UpdateTimer();
}

void DownloadQueue::StartQueued() {
    // Takes queued rows in list order until the slots are full. A row whose lookup cannot start
    // fails at once and returns its slot, so the loop goes on.
    for (std::size_t i = 0; i < tasks_.size() && running_ < kMaxRunning; ++i) {
        if (tasks_[i]->row.state == TaskState::kQueued) {
            StartTask(*tasks_[i]);
        }
    }
}

void DownloadQueue::UpdateTimer() {
    // Keeps the timer running exactly while some task is downloading.
    if (running_ > 0 && !timer_->isActive()) {
        timer_->start();
    } else if (running_ == 0 && timer_->isActive()) {
        timer_->stop();
    }
}

void DownloadQueue::Pause(int row) {
    Task* task = At(row);
    if (!task || task->row.state != TaskState::kDownloading) {
        return;
    }
    // A task still being looked up has no engine transfer to stop. Clearing lookingUp makes its
    // lookup answer be ignored.
    if (task->handle != kNoTask && !task->lookingUp) {
        wrapper_->StopTask(task->handle);
    }
    task->lookingUp = false;
    task->row.state = TaskState::kPaused;
    --running_;
    task->row.speedText = kPausedText;
    Changed(*task);
    Save(*task);
    StartQueued();
    UpdateTimer();
}

void DownloadQueue::Resume(int row) {
    Task* task = At(row);
    // Resume needs a free slot and does nothing without one; Activate queues the row in that case
    // instead.
    if (!task || task->row.state != TaskState::kPaused || running_ >= kMaxRunning) {
        return;
    }
    StartTask(*task);
    // Saved after StartTask so that the stored paused flag is cleared.
    Save(*task);
    UpdateTimer();
}

std::optional<std::string> DownloadQueue::Activate(int row) {
    Task* task = At(row);
    if (!task) {
        return std::nullopt;
    }
    switch (task->row.state) {
        // Activation toggles the row: downloading pauses, paused resumes or is queued, finished
        // yields the file path, and other states do nothing.
        case TaskState::kDownloading:
            Pause(row);
            break;
        case TaskState::kPaused:
            if (running_ >= kMaxRunning) {
                task->row.state = TaskState::kQueued;
                task->row.speedText = kQueuedText;
                Changed(*task);
                Save(*task);
            } else {
                Resume(row);
            }
            break;
        case TaskState::kFinished:
            return FinishedFilePath(row);
        default:
            break;
    }
    return std::nullopt;
}

void DownloadQueue::DropEngineTask(Task& task) {
    if (!wrapper_) {
        return;
    }
    // The engine's name is asked for before the task is deleted, since the temporary files carry
    // the name the engine used.
    std::string fileName = task.fileName;
    if (task.handle != kNoTask) {
        TaskInfo info;
        if (wrapper_->QueryTaskInfoEx(task.handle, info)) {
            const std::string queried = platform::Utf16ToUtf8(TaskInfoFileName(info));
            if (!queried.empty()) {
                fileName = queried;
            }
        }
        wrapper_->DeleteTask(task.handle);
        task.handle = kNoTask;
    }
    if (task.row.state == TaskState::kFinished || !FileNameProblem(fileName).empty()) {
        return;  // the finished file stays; a name that was refused has no files
    }
    // Temporary files of the task's own folder, the one it wrote into.
    auto param = std::make_unique<TaskParam>();
    FillDelTempFileParam(*param, platform::Utf8ToUtf16(fileName),
                         platform::Utf8ToUtf16(task.folder));
    wrapper_->DelTempFile(*param);
}

void DownloadQueue::Delete(int row) {
    Task* task = At(row);
    if (!task) {
        return;
    }
    if (task->row.state == TaskState::kDownloading) {
        // The slot is given back before the row is dropped; queued, paused and failed rows never
        // held one.
        --running_;
    }
    DropEngineTask(*task);
    Forget(*task);
    // Erased only after DropEngineTask, which still needs the task.
    tasks_.erase(tasks_.begin() + row);
    if (observer_) {
        observer_->OnRowRemoved(row);
    }
    StartQueued();
    UpdateTimer();
}

void DownloadQueue::ClearFinished() {
    // row advances only past kept rows, because after an erase the next task has moved into the
    // same index.
    for (int row = 0; row < RowCount();) {
        Task& task = *tasks_[static_cast<std::size_t>(row)];
        if (task.row.state != TaskState::kFinished) {
            ++row;
            continue;
        }
        // Finished rows hold no slot, so running_ and the timer are left as they are.
        if (wrapper_ && task.handle != kNoTask) {
            wrapper_->DeleteTask(task.handle);
        }
        Forget(task);
        tasks_.erase(tasks_.begin() + row);
        if (observer_) {
            observer_->OnRowRemoved(row);
        }
    }
}

MenuEnables DownloadQueue::MenuFor(int row) const {
    if (row < 0 || row >= RowCount()) {
        return {};
    }
    // Queued rows get the default MenuEnables, as do rows out of range.
    switch (Row(row).state) {
        case TaskState::kDownloading:
            return {true, true, true, false, true, false};
        case TaskState::kPaused:
            return {true, true, false, true, true, false};
        case TaskState::kFinished:
            return {true, true, false, false, false, true};
        case TaskState::kFailed:
            return {true, true, false, false, true, false};
        case TaskState::kQueued:
            break;
    }
    return {};
}

std::optional<std::string> DownloadQueue::FinishedFilePath(int row) const {
    if (row < 0 || row >= RowCount()) {
        return std::nullopt;
    }
    const Task& task = *tasks_[static_cast<std::size_t>(row)];
    if (task.row.state != TaskState::kFinished) {
        return std::nullopt;
    }
    std::string folder = task.folder;
    // Trailing slashes are stripped before joining, so "/films/" and "a.mp4" give "/films/a.mp4".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/" + task.fileName;
}

void DownloadQueue::RestoreTasks() {
    if (!store_) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    store_->Load([this, alive](std::vector<SavedTask> saved) {
        if (!alive.lock()) {
            return;
        }
        for (const SavedTask& entry : saved) {
            // Saved entries already listed under the same key and index are skipped, so a repeated
            // load adds nothing twice.
            const bool listed = std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& t) {
                return t->key == entry.key && t->index == entry.index;
            });
            if (listed) {
                continue;
            }
            auto task = std::make_unique<Task>();
            task->key = entry.key;
            task->index = entry.index;
            task->sizeText = entry.sizeText;
            task->sha1 = entry.sha1;
            task->url = entry.url;
            // An empty folder falls back to the current download folder, and an empty file name
            // falls back to the display name.
            task->folder = entry.folder.empty() ? DownloadFolder() : entry.folder;
            task->fileName = entry.fileName.empty() ? entry.name : entry.fileName;
            task->row.name = entry.name;
            task->row.sizeText = FormatSize(entry.sizeText);
            // A paused entry with no engine falls through to failed. An unfinished, unpaused entry
            // with an engine is queued to be looked up again.
            if (entry.finished) {
                task->row.state = TaskState::kFinished;
                task->row.speedText = kFinishedText;
                task->row.progress = 100;
            } else if (wrapper_ && entry.paused) {
                // Paused by the user: it waits for the user's resume, which
                // looks the film up again first.
                task->row.state = TaskState::kPaused;
                task->row.speedText = kPausedText;
                task->needsLookup = true;
            } else if (!wrapper_) {
                task->row.state = TaskState::kFailed;
                task->row.speedText = kFailedText;
                task->row.failure = kEngineInitFailedText;
            } else {
                task->row.state = TaskState::kQueued;
                task->row.speedText = kQueuedText;
                task->needsLookup = true;
            }
            Append(std::move(task));
        }
        // Restored queued rows start at once, up to kMaxRunning, each through a fresh lookup.
        StartQueued();
        UpdateTimer();
    });
}

}  // namespace zunvo::download

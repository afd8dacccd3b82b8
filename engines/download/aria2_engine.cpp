#include "aria2_engine.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "download/task_records.h"
#include "platform/text.h"
#include "session_options.h"
#include "temp_files.h"

namespace zunvo::xldl {

namespace dl = zunvo::download;

namespace {

// How often the engine thread looks at its downloads when nothing asks it to
// sooner (a call from the client or a finished or failed download does).
constexpr auto kRefreshInterval = std::chrono::milliseconds(20);
// After a stop request run() is called until the transfer has closed its
// downloads (saving their control files), for at most this long.
constexpr auto kShutdownLimit = std::chrono::seconds(2);
// How long the engine thread rests between rounds while no download moves.
constexpr auto kIdleRound = std::chrono::milliseconds(250);
// A pause after a failed round, so a broken session cannot spin.
constexpr auto kFailedRoundPause = std::chrono::milliseconds(50);

bool IsActive(aria2::DownloadStatus status) {
    return status == aria2::DOWNLOAD_ACTIVE || status == aria2::DOWNLOAD_WAITING ||
           status == aria2::DOWNLOAD_PAUSED;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The transfer is a library that takes SIGPIPE for granted as ignored; the
// host program may not ignore it. Blocking it on the engine thread (and the
// threads it starts) turns a write to a closed connection into an error.
void BlockSigpipeOnThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

std::unique_ptr<Aria2Engine> Aria2Engine::Start(std::string* error) {
    std::unique_ptr<Aria2Engine> engine(new Aria2Engine());
    engine->thread_ = std::thread([raw = engine.get()] { raw->ThreadMain(); });
    std::unique_lock lock(engine->mutex_);
    engine->started_.wait(lock, [&] { return engine->startDone_; });
    if (!engine->startOk_) {
        if (error) {
            *error = engine->startError_;
        }
        lock.unlock();
        engine->thread_.join();
        return nullptr;
    }
    return engine;
}

Aria2Engine::~Aria2Engine() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    NotifyEngine();
    if (thread_.joinable()) {
        thread_.join();
    }
}

dl::XL_TaskHandle Aria2Engine::CreateTask(const dl::TaskParam& param) {
    std::string why;
    std::optional<TaskRequest> request = ReadCreateTaskParam(param, &why);
    std::lock_guard lock(mutex_);
    dl::XL_TaskHandle handle = nextHandle_++;
    if (nextHandle_ == dl::kNoTask) {
        nextHandle_ = 1;
    }
    SharedTask& task = tasks_[handle];
    task.status.fileName = dl::TaskParamFileName(param);
    if (request) {
        task.status.fileName = platform::Utf8ToUtf16(request->fileName);
        task.request = std::move(request);
    } else {
        task.rejection = why;
        task.status.state = dl::kXlTaskFailed;
        task.status.failureReason = dl::kXlReasonBadParameters;
    }
    newTasks_.push_back(handle);
    NotifyEngine();
    return handle;
}

bool Aria2Engine::StartTask(dl::XL_TaskHandle task) {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(task);
    if (found == tasks_.end()) {
        return false;
    }
    found->second.wish = Wish::kRunning;
    found->second.everStarted = true;
    wishChanged_.push_back(task);
    NotifyEngine();
    return true;
}

bool Aria2Engine::StopTask(dl::XL_TaskHandle task) {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(task);
    if (found == tasks_.end()) {
        return false;
    }
    found->second.wish = Wish::kPaused;
    wishChanged_.push_back(task);
    NotifyEngine();
    return true;
}

bool Aria2Engine::DeleteTask(dl::XL_TaskHandle task) {
    std::lock_guard lock(mutex_);
    if (tasks_.erase(task) == 0) {
        return false;
    }
    deletedTasks_.push_back(task);
    NotifyEngine();
    return true;
}

bool Aria2Engine::Query(dl::XL_TaskHandle task, TaskStatus* status) const {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(task);
    if (found == tasks_.end()) {
        return false;
    }
    const SharedTask& shared = found->second;
    *status = shared.status;
    // Until the download completes or fails, what the client asked for is
    // the state: the transfer catches up within one engine round.
    if (status->state != dl::kXlTaskComplete && status->state != dl::kXlTaskFailed) {
        if (shared.wish == Wish::kRunning) {
            status->state = dl::kXlTaskRunning;
        } else {
            status->state = shared.everStarted ? dl::kXlTaskPaused : dl::kXlTaskNew;
        }
    }
    return true;
}

bool Aria2Engine::DelTempFile(const dl::TaskParam& param) {
    std::optional<FileLocation> location = ReadDelTempFileParam(param);
    if (!location) {
        return false;
    }
    std::lock_guard lock(mutex_);
    removalRequests_.push_back(std::move(*location));
    NotifyEngine();
    return true;
}

void Aria2Engine::SetGlobalOption(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    optionRequests_.emplace_back(std::move(name), std::move(value));
    NotifyEngine();
}

// ---------------------------------------------------------------------------
// Engine thread.

void Aria2Engine::ThreadMain() {
    BlockSigpipeOnThisThread();
    std::string error;
    const bool ok = OpenSession(&error);
    {
        std::lock_guard lock(mutex_);
        startDone_ = true;
        startOk_ = ok;
        startError_ = error;
    }
    started_.notify_all();
    if (!ok) {
        return;
    }
    for (;;) {
        // With nothing moving in the transfer, wait here, where a call from
        // the client wakes the thread at once, rather than inside run(),
        // which would sit out its full poll interval first.
        if (!busy_) {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kIdleRound,
                           [this] { return commandsPending_.load() || stopRequested_.load(); });
        }
        bool applied = false;
        if (commandsPending_.exchange(false)) {
            Commands commands = TakeCommands();
            ApplyCommands(commands);
            applied = true;
        }
        if (stopRequested_) {
            break;
        }
        if (applied || !busy_) {
            SkipNextPollWait();
        }
        if (aria2::run(session_, aria2::RUN_ONCE) < 0) {
            std::this_thread::sleep_for(kFailedRoundPause);
        }
        ReconcileAndPublish();
        ProcessRemovals();
    }
    CloseSession();
}

bool Aria2Engine::OpenSession(std::string* error) {
    // The library's global state is set up once per process and never torn
    // down: after its teardown a second session cannot be made (the engine
    // can be stopped and started again), and the process's end frees it.
    static const int libraryState = aria2::libraryInit();
    if (libraryState != 0) {
        *error = "the transfer library did not initialise";
        return false;
    }
    aria2::SessionConfig config;
    config.keepRunning = true;
    config.useSignalHandler = false;
    config.downloadEventCallback = &Aria2Engine::OnDownloadEvent;
    config.userData = this;
    try {
        session_ = aria2::sessionNew(SessionOptions(), config);
    } catch (const std::exception& failure) {
        *error = std::string("the transfer session did not start: ") + failure.what();
        return false;
    }
    if (!session_) {
        *error = "the transfer session did not start";
        return false;
    }
    // A download that never runs (paused before the transfer first looks at
    // its queue, and a dry run if it ever did): the handle SkipNextPollWait
    // pulls on.
    const aria2::KeyVals wakeOptions = {
        {"dry-run", "true"}, {"max-tries", "1"}, {"dir", "/"}, {"out", "zunvo-wake"}};
    if (aria2::addUri(session_, &wakeGid_, {"http://127.0.0.1:9/"}, wakeOptions) != 0 ||
        aria2::pauseDownload(session_, wakeGid_) != 0) {
        wakeGid_ = 0;
    }
    return true;
}

void Aria2Engine::SkipNextPollWait() {
    // run() waits up to a second for network events before it acts; pausing
    // a waiting download makes the next round skip that wait. The wake
    // download is released and paused again before the transfer looks at
    // its queue, so it never starts.
    if (wakeGid_ != 0) {
        aria2::unpauseDownload(session_, wakeGid_);
        aria2::pauseDownload(session_, wakeGid_);
    }
}

void Aria2Engine::NotifyEngine() {
    commandsPending_ = true;
    wake_.notify_one();
}

void Aria2Engine::CloseSession() {
    // Stopping saves the control file of every unfinished download; the
    // rounds go on while downloads are still closing, within a limit.
    aria2::shutdown(session_, true);
    const auto deadline = std::chrono::steady_clock::now() + kShutdownLimit;
    aria2::run(session_, aria2::RUN_ONCE);
    while (std::chrono::steady_clock::now() < deadline &&
           aria2::getGlobalStat(session_).numActive > 0) {
        SkipNextPollWait();
        if (aria2::run(session_, aria2::RUN_ONCE) <= 0) {
            break;
        }
    }
    aria2::sessionFinal(session_);
    session_ = nullptr;
}

int Aria2Engine::OnDownloadEvent(aria2::Session*, aria2::DownloadEvent, aria2::A2Gid, void* self) {
    static_cast<Aria2Engine*>(self)->eventSeen_ = true;
    return 0;
}

Aria2Engine::Commands Aria2Engine::TakeCommands() {
    Commands commands;
    std::lock_guard lock(mutex_);
    for (const dl::XL_TaskHandle handle : newTasks_) {
        auto found = tasks_.find(handle);
        if (found != tasks_.end()) {
            commands.created.emplace_back(handle, found->second.request);
        }
    }
    for (const dl::XL_TaskHandle handle : wishChanged_) {
        auto found = tasks_.find(handle);
        if (found != tasks_.end()) {
            commands.wishes.emplace_back(handle, found->second.wish);
        }
    }
    commands.deleted = std::move(deletedTasks_);
    commands.removals = std::move(removalRequests_);
    commands.options = std::move(optionRequests_);
    newTasks_.clear();
    wishChanged_.clear();
    deletedTasks_.clear();
    removalRequests_.clear();
    optionRequests_.clear();
    return commands;
}

void Aria2Engine::ApplyCommands(Commands& commands) {
    for (const auto& [name, value] : commands.options) {
        aria2::changeGlobalOption(session_, {{name, value}});
    }
    for (auto& [handle, request] : commands.created) {
        EngineTask& task = engineTasks_[handle];
        if (request) {
            task.requestedPath = FileLocation{request->fileName, request->folder}.path();
            task.request = std::move(request);
        } else {
            task.finished = true;
        }
    }
    for (const auto& [handle, wish] : commands.wishes) {
        engineWishes_[handle] = wish;
        auto found = engineTasks_.find(handle);
        // The transfer gets the download at its first start: it has no way
        // to hold a download back from the start, and a created task must
        // not begin by itself.
        if (wish == Wish::kRunning && found != engineTasks_.end() && found->second.gid == 0 &&
            !found->second.finished && found->second.request) {
            AddToSession(handle, found->second);
        }
    }
    for (const dl::XL_TaskHandle handle : commands.deleted) {
        auto found = engineTasks_.find(handle);
        if (found == engineTasks_.end()) {
            continue;  // deleted before the engine saw it: nothing was written
        }
        const EngineTask& task = found->second;
        if (task.gid != 0) {
            if (!task.finished) {
                aria2::removeDownload(session_, task.gid, true);
            }
            const std::string& path =
                task.actualPath.empty() ? task.requestedPath : task.actualPath;
            deleted_.push_back({task.gid, path, task.complete});
            writeback_.Release(path);
        }
        engineTasks_.erase(found);
        engineWishes_.erase(handle);
    }
    // Keep the list of deleted downloads short; an old entry's files are
    // judged by their control file alone.
    constexpr std::size_t kDeletedKept = 256;
    if (deleted_.size() > kDeletedKept) {
        deleted_.erase(deleted_.begin(), deleted_.end() - kDeletedKept);
    }
    for (FileLocation& location : commands.removals) {
        removals_.push_back({std::move(location)});
    }
    // Whatever changed is looked at in this round, not after the next refresh.
    lastPublish_ = {};
}

void Aria2Engine::AddToSession(dl::XL_TaskHandle handle, EngineTask& task) {
    const TaskRequest& request = *task.request;
    aria2::KeyVals options = {
        {"dir", request.folder},
        {"out", request.fileName},
    };
    if (!request.cookies.empty()) {
        options.emplace_back("header", "Cookie: " + request.cookies);
    }
    aria2::A2Gid gid = 0;
    if (aria2::addUri(session_, &gid, {request.url}, options) != 0) {
        task.finished = true;
        TaskStatus status;
        status.state = dl::kXlTaskFailed;
        status.failureReason = dl::kXlReasonRejected;
        status.fileName = platform::Utf8ToUtf16(request.fileName);
        Publish(handle, status);
        return;
    }
    task.gid = gid;
}

void Aria2Engine::ReconcileAndPublish() {
    const auto now = std::chrono::steady_clock::now();
    if (!eventSeen_ && now - lastPublish_ < kRefreshInterval) {
        return;
    }
    eventSeen_ = false;
    lastPublish_ = now;

    std::vector<std::pair<dl::XL_TaskHandle, TaskStatus>> updates;
    // Busy while the transfer has work: a download moving or about to,
    // one whose state is still catching up with the client, or files
    // waiting to be let go of.
    bool busy = !removals_.empty();
    for (auto& [handle, task] : engineTasks_) {
        if (task.finished || task.gid == 0) {
            continue;
        }
        aria2::DownloadHandle* download = aria2::getDownloadHandle(session_, task.gid);
        if (!download) {
            continue;  // the transfer no longer knows it; the last status stands
        }
        const aria2::DownloadStatus state = download->getStatus();
        const auto wish = engineWishes_.find(handle);
        const bool wantRunning = wish != engineWishes_.end() && wish->second == Wish::kRunning;
        if (wantRunning && state == aria2::DOWNLOAD_PAUSED) {
            aria2::unpauseDownload(session_, task.gid);
            SkipNextPollWait();  // start it in the next round, not a second later
        } else if (!wantRunning &&
                   (state == aria2::DOWNLOAD_ACTIVE || state == aria2::DOWNLOAD_WAITING)) {
            aria2::pauseDownload(session_, task.gid);
        }

        if (download->getNumFiles() > 0) {
            const std::string path = download->getFile(1).path;
            if (!path.empty()) {
                task.actualPath = path;
            }
        }
        TaskStatus status;
        status.fileName = platform::Utf8ToUtf16(
            BaseName(task.actualPath.empty() ? task.requestedPath : task.actualPath));
        status.downloadedBytes = download->getCompletedLength();
        status.totalBytes = download->getTotalLength();
        status.bytesPerSecond = download->getDownloadSpeed();
        if (status.totalBytes > 0) {
            status.fraction = static_cast<float>(static_cast<double>(status.downloadedBytes) /
                                                 static_cast<double>(status.totalBytes));
        }
        if (state == aria2::DOWNLOAD_ACTIVE) {
            writeback_.Advance(task.actualPath, status.downloadedBytes);
            if (status.totalBytes > 0 && status.downloadedBytes == status.totalBytes) {
                SkipNextPollWait();  // all bytes are in: let it close without a wait
            }
        }
        switch (state) {
            case aria2::DOWNLOAD_COMPLETE:
                task.finished = true;
                task.complete = true;
                status.state = dl::kXlTaskComplete;
                status.downloadedBytes = std::max(status.downloadedBytes, status.totalBytes);
                status.totalBytes = status.downloadedBytes;
                status.fraction = 1.0f;
                status.bytesPerSecond = 0;
                break;
            case aria2::DOWNLOAD_ERROR:
            case aria2::DOWNLOAD_REMOVED:
                task.finished = true;
                status.state = dl::kXlTaskFailed;
                status.failureReason =
                    state == aria2::DOWNLOAD_ERROR && download->getErrorCode() > 0
                        ? download->getErrorCode()
                        : (state == aria2::DOWNLOAD_ERROR ? 1 : dl::kXlReasonNoSuchTask);
                status.bytesPerSecond = 0;
                break;
            default:
                status.state = dl::kXlTaskRunning;  // the query derives the state shown
                break;
        }
        if (task.finished) {
            writeback_.Release(task.actualPath);
        } else {
            busy = busy || state == aria2::DOWNLOAD_ACTIVE || state == aria2::DOWNLOAD_WAITING ||
                   wantRunning;
        }
        aria2::deleteDownloadHandle(download);
        updates.emplace_back(handle, std::move(status));
    }
    busy_ = busy;
    if (updates.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto& [handle, status] : updates) {
        auto found = tasks_.find(handle);
        if (found != tasks_.end()) {
            found->second.status = std::move(status);
        }
    }
}

void Aria2Engine::Publish(dl::XL_TaskHandle handle, const TaskStatus& status) {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(handle);
    if (found != tasks_.end()) {
        found->second.status = status;
    }
}

bool Aria2Engine::IsLiveInSession(aria2::A2Gid gid) {
    aria2::DownloadHandle* download = aria2::getDownloadHandle(session_, gid);
    if (!download) {
        return false;
    }
    const bool live = IsActive(download->getStatus());
    aria2::deleteDownloadHandle(download);
    return live;
}

void Aria2Engine::ProcessRemovals() {
    if (removals_.empty()) {
        return;
    }
    std::vector<PendingRemoval> keep;
    for (PendingRemoval& removal : removals_) {
        const std::string path = removal.location.path();
        // A task still in the engine owns its file: never pull it away.
        bool owned = false;
        bool ownerComplete = false;
        for (const auto& [handle, task] : engineTasks_) {
            if (task.gid != 0 && (task.actualPath == path || task.requestedPath == path)) {
                owned = true;
                ownerComplete = ownerComplete || task.complete;
            }
        }
        if (owned) {
            if (ownerComplete) {
                RemoveControlFile(path);
            }
            continue;
        }
        bool waiting = false;
        bool known = false;
        bool knownComplete = false;  // as the latest deleted download of that path left it
        for (const DeletedTask& gone : deleted_) {
            if (gone.path != path) {
                continue;
            }
            known = true;
            knownComplete = gone.complete;
            waiting = waiting || IsLiveInSession(gone.gid);
        }
        if (waiting) {
            // The transfer is still letting go of the file; try again next round.
            if (--removal.attemptsLeft > 0) {
                keep.push_back(std::move(removal));
            }
            continue;
        }
        if (known && !knownComplete) {
            RemovePartialDownload(path);
        } else if (known) {
            RemoveControlFile(path);
        } else if (HasControlFile(path)) {
            // Left by an earlier run: the control file marks it unfinished.
            RemovePartialDownload(path);
        }
        std::erase_if(deleted_, [&](const DeletedTask& gone) { return gone.path == path; });
    }
    removals_ = std::move(keep);
}

}  // namespace zunvo::xldl

/*
 * Keeps the play list and the bookmark addresses in memory and changes them only after a database
 * job has run. Callers queue jobs through Enqueue, and one worker thread takes them in order in
 * RunJobs. Each job that succeeds posts a follow-up through OnUiThread, which queues it to
 * context_ so that it runs on the thread that created that object. mutex_ guards jobs_, running_
 * and closing_, and changed_ wakes both the worker and WaitIdle. playList_ and bookmarkAddresses_
 * change only inside those posted follow-ups.
 */
#include "library/play_history.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <exception>

#include "library/cpp_sqlite3_exception.h"
#include "platform/workers.h"

namespace zunvo::library {

namespace {
Q_LOGGING_CATEGORY(lcHistory, "zunvo.library.history")
}  // namespace

PlayHistory::PlayHistory() : PlayHistory(std::make_unique<HistoryStore>()) {}

PlayHistory::PlayHistory(std::unique_ptr<HistoryStore> store)
    : store_(std::move(store)), context_(std::make_unique<QObject>()) {
    // The worker starts last, after store_ and context_ exist, because RunJobs reads store_ and
    // any job may post to context_.
    thread_ = std::make_unique<platform::OwnedWorker>([this] { RunJobs(); });
}

PlayHistory::~PlayHistory() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that RunJobs, which checks it in its wait predicate, cannot miss
        // it between checking and sleeping.
        closing_ = true;
    }
    changed_.notify_all();
    // Joins after the queued statements ran; their results are dropped with
    // the context below.
    thread_.reset();
    context_.reset();
}

void PlayHistory::Enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // notify_all rather than notify_one, because the worker and any WaitIdle caller wait on the
    // same condition variable.
    changed_.notify_all();
}

void PlayHistory::OnUiThread(std::function<void(PlayHistory&)> apply) {
    // Qt::QueuedConnection posts the call even when already on context_'s thread, so a follow-up
    // never runs inside the job or caller that asked for it.
    QMetaObject::invokeMethod(
        context_.get(), [this, apply = std::move(apply)] { apply(*this); }, Qt::QueuedConnection);
}

void PlayHistory::RunJobs() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wakes for a new job or for closing. While closing with jobs still queued, the loop keeps
        // running them, so the queue drains before the thread ends.
        changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // closing, and nothing left to run
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set before the lock is dropped, so a WaitIdle caller that now sees an empty queue still
        // waits for this job.
        running_ = true;
        lock.unlock();
        // The job runs unlocked, so Enqueue and WaitIdle are not held up by disk work. A caught
        // exception skips the rest of the job, including its follow-up, so the lists stay as they
        // were.
        try {
            job(*store_);
        } catch (const CppSQLite3Exception& error) {
            qCWarning(lcHistory) << "history statement failed:" << error.ErrorMessage();
        } catch (const std::exception& error) {
            qCWarning(lcHistory) << "history statement failed:" << error.what();
        }
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

void PlayHistory::WaitIdle() {
    std::unique_lock lock(mutex_);
    // Also waits for jobs queued during the wait, because it returns only once the queue is empty
    // and no job is running.
    changed_.wait(lock, [this] { return jobs_.empty() && !running_; });
}

void PlayHistory::ReloadLocalLists(std::function<void()> done) {
    Enqueue([this, done = std::move(done)](HistoryStore& store) {
        // `done` runs on the UI thread however the reload ends.
        struct Finish {
            PlayHistory* self;
            std::function<void()> done;
            ~Finish() {
                if (done) {
                    self->OnUiThread([done = std::move(done)](PlayHistory&) { done(); });
                }
            }
        } finish{this, done};
        LocalLists lists = store.Reload();
        OnUiThread([lists = std::move(lists)](PlayHistory& self) mutable {
            self.bookmarkAddresses_.clear();
            for (const Bookmark& bookmark : lists.bookmarks) {
                self.bookmarkAddresses_.push_back(bookmark.url);
            }
            if (self.observer_ != nullptr) {
                self.observer_->OnBookmarksReloaded(lists.bookmarks);
            }
            // Without loaded history the play list keeps its entries; only the bookmarks are
            // replaced.
            if (lists.historyLoaded) {
                self.playList_ = std::move(lists.records);
                if (self.observer_ != nullptr) {
                    self.observer_->OnPlayListReplaced(self.playList_);
                }
            }
        });
    });
}

void PlayHistory::AddPlayItems(std::vector<PlayItem> items) {
    if (items.empty()) {
        return;
    }
    Enqueue([this, items = std::move(items)](HistoryStore& store) mutable {
        // With history keeping off nothing is written, yet the items still reach the in-memory
        // list. If AddPlayRecords throws, the follow-up is never posted.
        if (store.KeepsHistory()) {
            store.Open();
            store.AddPlayRecords(items);
        }
        OnUiThread([items = std::move(items)](PlayHistory& self) {
            self.playList_.insert(self.playList_.end(), items.begin(), items.end());
            if (self.observer_ != nullptr) {
                self.observer_->OnPlayListAppended(items);
            }
        });
    });
}

void PlayHistory::ClearPlayHistory() {
    Enqueue([this](HistoryStore& store) {
        store.Open();
        store.ClearPlayHistory();
        OnUiThread([](PlayHistory& self) {
            self.playList_.clear();
            if (self.observer_ != nullptr) {
                self.observer_->OnPlayListReplaced(self.playList_);
            }
        });
    });
}

void PlayHistory::DeletePlayRecord(int index) {
    const PlayItem* item = Item(index);
    if (item == nullptr) {
        return;
    }
    // The name is copied now, because the play list may change before the job runs and `item`
    // would then point at another entry or none.
    Enqueue([this, name = item->name](HistoryStore& store) {
        store.Open();
        store.DeletePlayRecords(name);
        // Every entry of that name goes from the play list too, so the list
        // matches the tree even when the history is not reloaded (history
        // keeping off).
        OnUiThread([name](PlayHistory& self) {
            // Removes every entry with this name, not only element `index`: [A, B, A] with index 0
            // becomes [B].
            std::erase_if(self.playList_, [&name](const PlayItem& i) { return i.name == name; });
            if (self.observer_ != nullptr) {
                self.observer_->OnPlayListReplaced(self.playList_);
            }
        });
    });
    // Queued after the delete, so the reload reads the table without those rows.
    ReloadLocalLists();
}

void PlayHistory::AddBookmark(const std::string& name, const std::string& address) {
    Enqueue([name, address](HistoryStore& store) {
        store.Open();
        store.AddBookmark(name, address);
    });
    // The reload is a job of its own, so it runs even when the insert failed, and the lists then
    // show what the database holds.
    ReloadLocalLists();
}

void PlayHistory::DeleteLastBookmark() {
    Enqueue([](HistoryStore& store) {
        store.Open();
        store.DeleteLastBookmark();
    });
    ReloadLocalLists();
}

void PlayHistory::CloseDatabase() {
    Enqueue([](HistoryStore& store) { store.Close(); });
    // Blocks the caller until Close and everything queued before it have run.
    WaitIdle();
}

// The pointer stays valid only until the next follow-up changes playList_.
const PlayItem* PlayHistory::Item(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= playList_.size()) {
        return nullptr;
    }
    return &playList_[static_cast<std::size_t>(index)];
}

std::optional<std::string> PlayHistory::BookmarkAddress(int tag) const {
    if (tag < 0 || static_cast<std::size_t>(tag) >= bookmarkAddresses_.size()) {
        return std::nullopt;
    }
    return bookmarkAddresses_[static_cast<std::size_t>(tag)];
}

}  // namespace zunvo::library

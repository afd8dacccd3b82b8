#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/history_store.h"
#include "library/play_item.h"

namespace zunvo::platform {
class OwnedWorker;
}

namespace zunvo::library {

// Told on the UI thread how the two local lists changed.
class PlayHistoryObserver {
public:
    virtual ~PlayHistoryObserver() = default;
    // The bookmark bar, rebuilt from the database.
    virtual void OnBookmarksReloaded(const std::vector<Bookmark>& bookmarks) = 0;
    // The whole play list replaced (a reload, a deletion).
    virtual void OnPlayListReplaced(const std::vector<PlayItem>& items) = 0;
    // Items appended at the end of the play list, in order.
    virtual void OnPlayListAppended(const std::vector<PlayItem>& items) = 0;
};

// The play history and the bookmarks as the main window shows them: the play
// list (element i is node i + 1 of the history tree) and the bookmark address
// list (element i belongs to the bookmark button with tag i), kept in step
// with the history database.
//
// Every database statement runs on this object's own database thread, in the
// order asked, so the UI thread never waits on the disk. The in-memory lists
// change, and the observer hears of it, on the UI thread once the statement
// has succeeded: a failed statement is logged and the lists keep what they
// showed. Queued statements still run when the object goes, so nothing asked
// for is lost.
class PlayHistory {
public:
    // The history database of the data folder.
    PlayHistory();
    explicit PlayHistory(std::unique_ptr<HistoryStore> store);
    ~PlayHistory();
    PlayHistory(const PlayHistory&) = delete;
    PlayHistory& operator=(const PlayHistory&) = delete;

    void SetObserver(PlayHistoryObserver* observer) { observer_ = observer; }

    // Opens the database when needed, then rebuilds the bookmark list and,
    // with history keeping on, the play list. May be called from any thread
    // (the start-up worker does); `done` runs on the UI thread afterwards,
    // whether it succeeded or not.
    void ReloadLocalLists(std::function<void()> done = {});
    // Appends items to the play list, storing them (with history keeping on)
    // in one transaction first: all of them or none.
    void AddPlayItems(std::vector<PlayItem> items);
    // Empties the play list after "delete from tb_record" succeeded.
    void ClearPlayHistory();
    // Deletes every history row named like play list element `index`, then
    // reloads. Nothing for an index outside the list.
    void DeletePlayRecord(int index);
    // Stores a bookmark, then reloads.
    void AddBookmark(const std::string& name, const std::string& address);
    // Deletes the newest bookmark, then reloads.
    void DeleteLastBookmark();
    // Runs what is queued, then closes the database (at exit).
    void CloseDatabase();

    const std::vector<PlayItem>& PlayList() const { return playList_; }
    // Element `index` of the play list, or null.
    const PlayItem* Item(int index) const;
    // The address of the bookmark button with this tag, or nullopt.
    std::optional<std::string> BookmarkAddress(int tag) const;

    // Runs `job` on the database thread after what is already queued (the
    // download list keeps its own table in this database).
    void RunOnDatabase(std::function<void(HistoryStore&)> job) { Enqueue(std::move(job)); }

    // Waits until every statement asked for so far has run (tests, exit).
    void WaitIdle();

private:
    using Job = std::function<void(HistoryStore&)>;
    void Enqueue(Job job);
    // Runs `apply` on the UI thread, unless this object is gone by then.
    void OnUiThread(std::function<void(PlayHistory&)> apply);
    void RunJobs();

    std::unique_ptr<HistoryStore> store_;
    PlayHistoryObserver* observer_ = nullptr;
    std::vector<PlayItem> playList_;
    std::vector<std::string> bookmarkAddresses_;
    // Receives the results on the UI thread; gone with this object, which
    // drops results still on their way.
    std::unique_ptr<QObject> context_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool running_ = false;
    bool closing_ = false;
    std::unique_ptr<platform::OwnedWorker> thread_;
};

}  // namespace zunvo::library

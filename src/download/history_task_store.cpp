/*
 * Implements the task store on the play history's database thread: each call posts one job through
 * RunOnDatabase that reads, saves or removes rows of the download task table, converting between
 * SavedTask and library::StoredDownload. Save and Remove return at once; Load's answer comes back
 * on the application thread.
 */
#include "download/history_task_store.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "library/download_tasks.h"
#include "library/play_history.h"

namespace zunvo::download {

namespace {
// Both conversions list the fields in the same order; a field added to one record needs the same
// place in both.
library::StoredDownload ToStored(const SavedTask& task) {
    return {task.key,  task.index, task.name,   task.fileName, task.sizeText,
            task.sha1, task.url,   task.folder, task.finished, task.paused};
}
SavedTask FromStored(const library::StoredDownload& row) {
    return {row.key,  row.index, row.name,   row.fileName, row.sizeText,
            row.sha1, row.url,   row.folder, row.finished, row.paused};
}
}  // namespace

HistoryTaskStore::HistoryTaskStore(library::PlayHistory& history)
    : history_(history), alive_(std::make_shared<bool>(true)) {}

HistoryTaskStore::~HistoryTaskStore() = default;

void HistoryTaskStore::Load(std::function<void(std::vector<SavedTask>)> done) {
    // A weak pointer lets a store destroyed before the answer arrives drop it instead of calling
    // done.
    std::weak_ptr<bool> alive = alive_;
    history_.RunOnDatabase([alive, done = std::move(done)](library::HistoryStore& store) {
        // The answer arrives even when the read fails (empty then): the
        // guard delivers it as the job ends, by return or by throw.
        struct Deliver {
            std::weak_ptr<bool> alive;
            std::function<void(std::vector<SavedTask>)> done;
            std::vector<SavedTask> tasks;
            ~Deliver() {
                // Posting to the application object's queue makes done run on its thread, not the
                // database thread.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [alive = alive, done = std::move(done), tasks = std::move(tasks)] {
                        if (alive.lock()) {
                            done(tasks);
                        }
                    },
                    Qt::QueuedConnection);
            }
        } deliver{alive, done, {}};
        for (const auto& row : library::DownloadTaskTable(store).ReadAll()) {
            deliver.tasks.push_back(FromStored(row));
        }
    });
}

void HistoryTaskStore::Save(const SavedTask& task) {
    // The row is converted now, on the caller's thread, so the job holds no reference to `task`.
    history_.RunOnDatabase([row = ToStored(task)](library::HistoryStore& store) {
        library::DownloadTaskTable(store).Save(row);
    });
}

void HistoryTaskStore::Remove(const std::string& key, std::int32_t index) {
    history_.RunOnDatabase([key, index](library::HistoryStore& store) {
        library::DownloadTaskTable(store).Remove(key, index);
    });
}

}  // namespace zunvo::download

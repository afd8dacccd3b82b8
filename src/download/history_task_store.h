#pragma once

#include <memory>

#include "download/download_queue.h"

namespace zunvo::library {
class PlayHistory;
}

namespace zunvo::download {

// Keeps the download list in its own table of the history database, through
// the play history's connection and database thread, so the UI thread never
// waits on the disk. Load's answer comes back on the UI thread.
class HistoryTaskStore : public DownloadTaskStore {
public:
    explicit HistoryTaskStore(library::PlayHistory& history);
    ~HistoryTaskStore() override;

    void Load(std::function<void(std::vector<SavedTask>)> done) override;
    void Save(const SavedTask& task) override;
    void Remove(const std::string& key, std::int32_t index) override;

private:
    library::PlayHistory& history_;
    // Answers still on their way when this object goes are dropped.
    std::shared_ptr<bool> alive_;
};

}  // namespace zunvo::download

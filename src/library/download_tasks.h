#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/history_store.h"

namespace zunvo::library {

// One row of the download list as kept between two runs of the client: what
// is needed to look the film up again (sha1, url), to resume it under the
// same file name in the same folder, and whether it had finished.
struct StoredDownload {
    std::string key;  // the film's torrent_hash
    std::int32_t index = 0;
    std::string name;      // the name the task was given
    std::string fileName;  // the name the engine writes under (may differ after a rename)
    std::string sizeText;  // bytes as decimal text
    std::string sha1;
    std::string url;
    std::string folder;  // the folder the task writes into, with its trailing slash
    bool finished = false;
    bool paused = false;  // paused by the user: it stays paused at the next start

    friend bool operator==(const StoredDownload&, const StoredDownload&) = default;
};

// The download list's own table (tb_download) in the history database. It is
// made on first use; the history's tables are left as they are. Every failed
// statement throws CppSQLite3Exception. With history keeping (bBaoliu) off
// nothing is written and nothing is read.
class DownloadTaskTable {
public:
    explicit DownloadTaskTable(HistoryStore& store) : store_(store) {}

    // Rows in the order they were first saved.
    std::vector<StoredDownload> ReadAll();
    // Inserts the row, or replaces the one with the same key and index in place.
    void Save(const StoredDownload& row);
    void Remove(const std::string& key, std::int32_t index);

private:
    void EnsureTable();

    HistoryStore& store_;
};

}  // namespace zunvo::library

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library/history_store.h"

namespace zunvo::library {

// Where each history item was left off, in a table of its own
// (tb_position) in the history database; the history's tables are left as
// they are. An item is keyed by its info-hash and file index, or by its path
// for a local file. With history keeping (bBaoliu) off nothing is written
// and nothing is read. Every failed statement throws CppSQLite3Exception.
class PlayPositionTable {
public:
    // Replaying starts this far before where the item was left.
    static constexpr std::int32_t kRewindMs = 5000;
    // Left in its last 5 %: watched; the next play starts from the beginning.
    static constexpr int kWatchedPercent = 95;

    explicit PlayPositionTable(HistoryStore& store) : store_(store) {}

    static std::string StreamKey(const std::string& infoHash, std::int32_t fileIndex);
    static std::string PathKey(const std::string& path);

    // Remembers where playback of `key` stopped. Watched into its last 5 %
    // (or at no position at all) the row goes instead. A duration of 0 (not
    // known) keeps the position as it is.
    void Save(const std::string& key, std::int32_t positionMs, std::int32_t durationMs);
    // Where replay of `key` starts: kRewindMs before the stored position,
    // 0 when there is none.
    std::int32_t ResumeFrom(const std::string& key);
    // The stored position itself, if any.
    std::optional<std::int32_t> Stored(const std::string& key);
    void Remove(const std::string& key);
    void Clear();

private:
    void EnsureTable();

    HistoryStore& store_;
};

}  // namespace zunvo::library

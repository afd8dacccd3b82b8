#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zunvo::library {
class PlayHistory;
}

namespace zunvo::media {

// Resume where you left off: the play flow names each item as it starts
// (Begin), the player is looked at regularly (Observe), and the item's
// position is kept in the history database when playback pauses, stops or
// moves on to another item, and at exit (Leave). When the item plays again
// it continues a few seconds before that position. The database work runs on
// the history's thread; everything here is on the UI thread.
class PlayResume {
public:
    explicit PlayResume(library::PlayHistory& history);
    ~PlayResume();
    PlayResume(const PlayResume&) = delete;
    PlayResume& operator=(const PlayResume&) = delete;

    // An item is about to open: its key (PlayPositionTable::StreamKey or
    // PathKey). The one playing before is kept where it was left.
    void Begin(const std::string& key);
    // What the player does now; `seek` moves it (milliseconds). Once the
    // item plays and its stored position is known, it is sought to.
    void Observe(bool playing, bool stopped, std::int32_t positionMs, std::int32_t durationMs,
                 const std::function<void(std::int32_t)>& seek);
    // Keeps the current item's position (also done when this goes).
    void Leave();

    const std::string& CurrentKey() const { return key_; }
    // Empty once this object is gone: for watchers that may outlive it.
    std::weak_ptr<PlayResume* const> Handle() const { return self_; }

private:
    void Keep();

    library::PlayHistory& history_;
    std::shared_ptr<PlayResume* const> self_;
    std::string key_;
    std::uint64_t generation_ = 0;
    std::optional<std::int32_t> resumeAt_;
    bool sought_ = false;
    bool played_ = false;
    bool wasPlaying_ = false;
    std::int32_t lastPosition_ = 0;
    std::int32_t lastDuration_ = 0;
};

}  // namespace zunvo::media

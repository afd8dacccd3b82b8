#include "media/play_resume.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "library/play_history.h"
#include "library/play_positions.h"

namespace zunvo::media {

PlayResume::PlayResume(library::PlayHistory& history)
    : history_(history), self_(std::make_shared<PlayResume* const>(this)) {}

PlayResume::~PlayResume() {
    Keep();
}

void PlayResume::Begin(const std::string& key) {
    Keep();
    key_ = key;
    ++generation_;
    resumeAt_.reset();
    sought_ = false;
    played_ = false;
    wasPlaying_ = false;
    lastPosition_ = 0;
    lastDuration_ = 0;
    if (key_.empty()) {
        return;
    }
    const std::uint64_t generation = generation_;
    history_.RunOnDatabase([self = Handle(), generation, key](library::HistoryStore& store) {
        std::int32_t from = 0;
        try {
            from = library::PlayPositionTable(store).ResumeFrom(key);
        } catch (const std::exception&) {
            from = 0;  // an unreadable position plays from the beginning
        }
        // Back on the UI thread, where this object lives and may have gone.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [self, generation, from] {
                const auto alive = self.lock();
                if (alive && generation == (*alive)->generation_) {
                    (*alive)->resumeAt_ = from;
                }
            },
            Qt::QueuedConnection);
    });
}

void PlayResume::Observe(bool playing, bool stopped, std::int32_t positionMs,
                         std::int32_t durationMs, const std::function<void(std::int32_t)>& seek) {
    if (key_.empty()) {
        return;
    }
    if (playing && !sought_ && resumeAt_) {
        sought_ = true;
        if (*resumeAt_ > 0 && (durationMs <= 0 || *resumeAt_ < durationMs)) {
            seek(*resumeAt_);
            positionMs = *resumeAt_;
        }
    }
    if (!stopped) {
        // Before the seek the position is the start, which says nothing.
        if (sought_ || !resumeAt_ || *resumeAt_ == 0) {
            lastPosition_ = positionMs;
        }
        if (durationMs > 0) {
            lastDuration_ = durationMs;
        }
    }
    played_ = played_ || playing;
    if (wasPlaying_ && !playing) {
        Keep();  // paused or stopped: kept now, not only at exit
    }
    wasPlaying_ = playing;
    if (stopped && played_) {
        key_.clear();
    }
}

void PlayResume::Leave() {
    Keep();
}

void PlayResume::Keep() {
    if (key_.empty() || !played_ || (resumeAt_ && *resumeAt_ > 0 && !sought_)) {
        return;
    }
    history_.RunOnDatabase([key = key_, position = lastPosition_,
                            duration = lastDuration_](library::HistoryStore& store) {
        try {
            library::PlayPositionTable(store).Save(key, position, duration);
        } catch (const std::exception&) {
            // The position is a convenience; playback never depends on it.
        }
    });
}

}  // namespace zunvo::media

/*
 * Bridges the main window's player to the desktop media session. The adapter maps session requests
 * onto IPlayerControl calls and engine states onto session statuses. DesktopPlaybackIntegration
 * publishes the session and turns its playing changes into screen saver inhibition. On a timer
 * using the session's poll interval, it also hands position and duration to the resume keeper.
 */
#include "app/player_session.h"

#include "media/engine_interface.h"

namespace zunvo::app {

MediaSessionPlayer::Status PlayerSessionAdapter::PlaybackStatus() {
    // Only the playing and paused engine states are told apart; every other value, including
    // unknown ones, reads as stopped.
    switch (player_->GetState()) {
        case media::kEngineStatePlaying:
            return Status::kPlaying;
        case media::kEngineStatePaused:
            return Status::kPaused;
        default:
            return Status::kStopped;
    }
}

DesktopPlaybackIntegration::DesktopPlaybackIntegration(
    mainwnd::IPlayerControl* player, std::weak_ptr<media::PlayResume* const> resume)
    : player_(player),
      resume_(std::move(resume)),
      adapter_(player),
      session_(std::make_unique<MediaSession>(&adapter_)) {
    session_->SetPlayingChanged([this](bool playing) { inhibition_.SetPlaying(playing); });
    session_->Publish();
    resumeTick_.setInterval(MediaSession::kPollMs);
    QObject::connect(&resumeTick_, &QTimer::timeout, [this] { ObserveForResume(); });
    resumeTick_.start();
}

void DesktopPlaybackIntegration::ObserveForResume() {
    // Locked on each tick. Once the keeper is gone, the tick does nothing.
    const auto resume = resume_.lock();
    if (!resume) {
        return;
    }
    const int state = player_->GetState();
    const bool playing = state == media::kEngineStatePlaying;
    const bool stopped = state == media::kEngineStateStopped;
    (*resume)->Observe(playing, stopped, player_->GetPosition(), player_->GetDuration(),
                       [this](std::int32_t ms) { player_->SetPosition(ms); });
}

DesktopPlaybackIntegration::~DesktopPlaybackIntegration() {
    // The session reports a last "not playing", releasing the inhibition
    // before the inhibition's thread ends.
    session_.reset();
}

}  // namespace zunvo::app

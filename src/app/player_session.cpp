#include "app/player_session.h"

#include "media/engine_interface.h"

namespace zunvo::app {

MediaSessionPlayer::Status PlayerSessionAdapter::PlaybackStatus() {
    switch (player_->GetState()) {
        case media::kEngineStatePlaying:
            return Status::kPlaying;
        case media::kEngineStatePaused:
            return Status::kPaused;
        default:
            return Status::kStopped;
    }
}

DesktopPlaybackIntegration::DesktopPlaybackIntegration(mainwnd::IPlayerControl* player)
    : adapter_(player), session_(std::make_unique<MediaSession>(&adapter_)) {
    session_->SetPlayingChanged([this](bool playing) { inhibition_.SetPlaying(playing); });
    session_->Publish();
}

DesktopPlaybackIntegration::~DesktopPlaybackIntegration() {
    // The session reports a last "not playing", releasing the inhibition
    // before the inhibition's thread ends.
    session_.reset();
}

}  // namespace zunvo::app

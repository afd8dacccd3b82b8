#pragma once

#include <memory>

#include "app/media_session.h"
#include "mainwnd/main_wnd_services.h"

namespace zunvo::app {

// The main window's player as the desktop session sees it.
class PlayerSessionAdapter : public MediaSessionPlayer {
public:
    explicit PlayerSessionAdapter(mainwnd::IPlayerControl* player) : player_(player) {}

    Status PlaybackStatus() override;
    int PositionMs() override { return player_->GetPosition(); }
    int DurationMs() override { return player_->GetDuration(); }
    std::string Title() override { return player_->Title(); }
    void Play() override { player_->Play(); }
    void Pause() override { player_->Pause(); }
    void Stop() override { player_->Close(); }
    void SetPositionMs(int milliseconds) override { player_->SetPosition(milliseconds); }
    void SetVolume(int volume) override { player_->SetVolume(volume); }

private:
    mainwnd::IPlayerControl* player_;
};

// MPRIS2 on the session bus and the screen saver kept away while playing,
// for the client's whole run. Going away releases both.
class DesktopPlaybackIntegration {
public:
    explicit DesktopPlaybackIntegration(mainwnd::IPlayerControl* player);
    ~DesktopPlaybackIntegration();

private:
    PlayerSessionAdapter adapter_;
    PlaybackInhibition inhibition_;
    std::unique_ptr<MediaSession> session_;
};

}  // namespace zunvo::app

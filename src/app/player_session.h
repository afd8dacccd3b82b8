#pragma once

#include <QTimer>
#include <memory>

#include "app/media_session.h"
#include "mainwnd/main_wnd_services.h"
#include "media/play_resume.h"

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
// for the client's whole run, and the player's position handed to the
// resume keeper (which may go before this does). Going away releases both.
class DesktopPlaybackIntegration {
public:
    DesktopPlaybackIntegration(mainwnd::IPlayerControl* player,
                               std::weak_ptr<media::PlayResume* const> resume = {});
    ~DesktopPlaybackIntegration();

private:
    void ObserveForResume();

    mainwnd::IPlayerControl* player_;
    std::weak_ptr<media::PlayResume* const> resume_;
    QTimer resumeTick_;
    PlayerSessionAdapter adapter_;
    PlaybackInhibition inhibition_;
    std::unique_ptr<MediaSession> session_;
};

}  // namespace zunvo::app

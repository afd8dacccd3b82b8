#pragma once

#include <functional>
#include <string>

#include "mainwnd/main_wnd_services.h"
#include "media/play_flow.h"
#include "toolkit/toolkit.h"

namespace zunvo::mainwnd {

// The play panel: the video area, the control bar (play, pause, stop, seek
// bar, time and speed, volume and mute, subtitle and open buttons, full
// screen), the address box and the title label. It shows what the play flow
// and the engine report and turns the panel's clicks, keys and sliders into
// engine calls and play-flow commands. It holds only what the screen needs:
// the full-screen placement and the byte count of the last progress tick.
class PlayPanelPresenter : public media::PlayFlowObserver {
public:
    static constexpr unsigned kProgressTimer = 1;

    // What the panel asks of the rest of the window.
    struct Frame {
        std::function<void()> showLogin;     // the modal login window
        std::function<void()> showPlayPage;  // the play page to the front
    };

    // `player` may be null: the window then runs without an engine.
    PlayPanelPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND window,
                       IPlayerControl* player, media::PlayFlow& flow, Frame frame);
    ~PlayPanelPresenter() override;
    PlayPanelPresenter(const PlayPanelPresenter&) = delete;
    PlayPanelPresenter& operator=(const PlayPanelPresenter&) = delete;

    // Window initialisation: the cached controls, the volume from the
    // settings, the slider handlers.
    void Init();

    void ShowPlaylist(bool show);
    void ShowVideoArea(bool show);
    void SetPlayButtons(bool showPlay);
    void TogglePlayPause();
    void StopPlayback();
    // The one-second update of time label, seek bar and speed (timer 1).
    void UpdateProgress();
    void StopProgressTimer();
    void StartProgressTimer();
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return fullScreen_; }
    // Pauses playing media and shows the play button (hiding the window).
    void PauseIfPlaying();

    // Engine and window events.
    void OnMediaOpened();
    void OnBuffering(int percent);
    void OnGetMinMaxInfo(DuiLib::MINMAXINFO* info) const;
    void OnMouseMove();
    // Keys: Space, Left, Right, Up, Down (virtual-key codes).
    void OnKey(platform::WPARAM key);
    void Mute();
    void Unmute();

    // The address box: "return" and the refresh button.
    void SubmitAddress(media::PlayFlow::Submit how);
    // A click or Tab into the address box selects what it shows (the hint,
    // the item playing), so a link typed or pasted replaces it, as in a
    // browser's address bar.
    void OnAddressFocused(const DuiLib::TNotifyUI& msg);
    // `btnOpen` / `btnOpenMini`, past the login gate: the media dialog.
    void OpenMediaDialog();
    // `btnOpenZIMU`: the subtitle dialog.
    void OpenSubtitleDialog();

    // PlayFlowObserver
    void OnLoginRequired() override;
    void OnProgressTimer(bool running) override;
    void OnAddressText(const std::string& text) override;
    void OnVideoName(const std::string& text) override;
    void OnTimeReset() override;
    void OnShowPlayPage() override;

private:
    bool OnSliderNotify(void* param);
    void Show(const char* name, bool visible);
    void SetTimeText(const char* text);
    void OnVolumeKey(int delta);
    // The chosen file, or "" when the dialog was cancelled.
    std::string ChooseFile(const char* title, const std::vector<std::string>& filters);

    DuiLib::CPaintManagerUI& manager_;
    DuiLib::HWND window_;
    IPlayerControl* player_;
    media::PlayFlow& flow_;
    Frame frame_;

    bool fullScreen_ = false;
    DuiLib::WINDOWPLACEMENT savedPlacement_{};
    // The engine's received-byte count at the previous tick, for the speed.
    long long lastBytes_ = 0;
    // Controls updated every second, found once.
    DuiLib::CSliderUI* sliderPlay_ = nullptr;
    DuiLib::CLabelUI* labelPlayTime_ = nullptr;
    DuiLib::CLabelUI* videoName_ = nullptr;
};

}  // namespace zunvo::mainwnd

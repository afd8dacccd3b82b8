// The control-bar, playlist-panel, full-screen and site-page operations of the
// main window.
#include <QLoggingCategory>
#include <cstdio>

#include "mainwnd/main_wnd.h"
#include "media/play_time.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/settings_keys.h"

namespace zunvo::mainwnd {

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

// Changes nothing unless all three controls exist. Otherwise the panel and the hide button follow
// show and the show button takes the opposite, so exactly one of the two buttons is visible.
void CMainWnd::ShowPlaylist(bool show) {
    DuiLib::CControlUI* panel = FindControl("ctnPlaylist");
    DuiLib::CControlUI* hide = FindControl("btnPlaylistHide");
    DuiLib::CControlUI* showButton = FindControl("btnPlaylistShow");
    if (panel == nullptr || hide == nullptr || showButton == nullptr) {
        return;
    }
    panel->SetVisible(show);
    hide->SetVisible(show);
    showButton->SetVisible(!show);
}

void CMainWnd::ShowVideoArea(bool show) {
    DuiLib::CControlUI* media = FindControl("wndMedia");
    DuiLib::CControlUI* stop = FindControl("btnStop");
    DuiLib::CControlUI* full = FindControl("btnScreenFull");
    DuiLib::CControlUI* client = FindControl("ctnClient");
    DuiLib::CControlUI* music = FindControl("ctnMusic");
    DuiLib::CControlUI* slider = FindControl("ctnSlider");
    // If any one of the six controls is missing, none is changed.
    if (!media || !stop || !full || !client || !music || !slider) {
        return;
    }
    stop->SetEnabled(show);
    full->SetEnabled(show);
    client->SetVisible(!show);
    slider->SetVisible(show);
    // The music container is hidden whether the video area is shown or not.
    music->SetVisible(false);
    media->SetVisible(show);
}

void CMainWnd::SetPlayButtons(bool showPlay) {
    DuiLib::CControlUI* play = FindControl("btnPlay");
    DuiLib::CControlUI* pause = FindControl("btnPause");
    if (play == nullptr || pause == nullptr) {
        return;
    }
    play->SetVisible(showPlay);
    pause->SetVisible(!showPlay);
}

void CMainWnd::TogglePlayPause() {
    IPlayerControl* player = services_.player;
    if (player == nullptr) {
        return;
    }
    // Only states 5 and 3 act. State 5 pauses and shows the play button, and state 3 plays and
    // shows the pause button. Any other state leaves the player and the buttons as they are.
    if (player->GetState() == 5) {
        player->Pause();
        SetPlayButtons(true);
    } else if (player->GetState() == 3) {
        player->Play();
        SetPlayButtons(false);
    }
}

void CMainWnd::StopPlayback() {
    std::string title;
    if (services_.player != nullptr) {
        // The title is read after Close and ForgetMedia, so the name label gets whatever the
        // player reports once closed. Without a player the title stays empty, but every control
        // below is still reset.
        services_.player->Close();
        services_.player->ForgetMedia();
        title = services_.player->Title();
    }
    if (labelPlayTime_ != nullptr) {
        labelPlayTime_->SetText("00:00:00/00:00:00");
    }
    ShowVideoArea(false);
    SetPlayButtons(true);
    SetVideoNameText(title.c_str());
    if (sliderPlay_ != nullptr) {
        sliderPlay_->SetValue(0);
    }
    ShowControl("btnOpenZIMU", false);
    // Killing the progress timer last means no further tick updates the controls just reset.
    StopProgressTimer();
}

void CMainWnd::StopProgressTimer() {
    pf::KillTimer(GetHWND(), kProgressTimer);
}

void CMainWnd::StartProgressTimer() {
    // Uses the same id that StopProgressTimer kills, with a 1000 ms interval.
    pf::SetTimer(GetHWND(), kProgressTimer, 1000);
}

void CMainWnd::UpdateProgress() {
    IPlayerControl* player = services_.player;
    if (player == nullptr) {
        return;
    }
    // The byte count of the previous tick, for the speed.
    static long long lastBytes = 0;
    std::string text = "00:00:00/00:00:00";
    const int state = player->GetState();
    // State 5 or 3 updates the time text and the seek bar. In any other state the time text stays
    // at zeros, but the speed suffix is still computed.
    if (state == 5 || player->GetState() == 3) {
        const int position = player->GetPosition();
        player->StorePosition(position);
        const int duration = player->StoredDuration();
        text = media::FormatPlayTime(position) + "/" + media::FormatPlayTime(duration);
        // A duration of 0 (not known yet) leaves the seek bar where it is.
        const int value = duration > 0
                              ? static_cast<int>(static_cast<double>(position) / duration * 1000)
                              : (sliderPlay_ != nullptr ? sliderPlay_->GetValue() : 0);
        if (sliderPlay_ != nullptr) {
            sliderPlay_->SetValue(value);
        }
        // Reaching exactly 1000 means position is at least the duration, and StopPlayback then
        // resets everything and kills the timer.
        if (value == 1000) {
            StopPlayback();
        }
    }
    const long long bytes = player->BytesReceived();
    char label[320];
    if (player->IsStream() && bytes > 0) {
        const long long delta = bytes - lastBytes;
        lastBytes = bytes;
        // The division by 1024 is integer division, done before the float conversion. A delta of
        // 1,536,000 bytes gives 1500, which is above 1024, so the label prints 1.46Mb/s. A delta
        // of 500 bytes gives 0.00Kb/s.
        const float kib = static_cast<float>(delta / 1024);
        if (kib > 1024) {
            std::snprintf(label, sizeof label, "%s %0.2fMb/s", text.c_str(), kib / 1024);
        } else if (kib < 0) {
            std::snprintf(label, sizeof label, "%s %0.2fKb/s", text.c_str(), 0.0);
            lastBytes = 0;
        } else {
            std::snprintf(label, sizeof label, "%s %0.2fKb/s", text.c_str(), kib);
        }
    } else {
        // Non-stream media, or a zero byte count, shows the time text alone and leaves lastBytes
        // untouched.
        std::snprintf(label, sizeof label, "%s", text.c_str());
    }
    if (labelPlayTime_ != nullptr) {
        labelPlayTime_->SetText(label);
    }
}

void CMainWnd::SetFullScreen(bool on) {
    DuiLib::CControlUI* full = FindControl("btnScreenFull");
    DuiLib::CControlUI* normal = FindControl("btnScreenNormal");
    DuiLib::CControlUI* caption = FindControl("ctnCaption");
    DuiLib::CControlUI* playPanel = FindControl("ctnPlayWnd");
    if (!full || !normal || !caption || !playPanel) {
        return;
    }
    // Entering saves the placement and un-maximises the window. It then makes the window topmost
    // at 0,0 with the screen size plus twice the frame and border on each axis, so the frame edges
    // fall off-screen. For example, a 1920 screen with 3 + 1 gives 1928.
    fullScreen_ = on;
    const int fx = DuiLib::GetSystemMetrics(DuiLib::SM_CXDLGFRAME) +
                   DuiLib::GetSystemMetrics(DuiLib::SM_CXBORDER);
    const int fy = DuiLib::GetSystemMetrics(DuiLib::SM_CYDLGFRAME) +
                   DuiLib::GetSystemMetrics(DuiLib::SM_CYBORDER);
    if (on) {
        DuiLib::GetWindowPlacement(GetHWND(), &savedPlacement_);
        if (DuiLib::IsZoomed(GetHWND())) {
            DuiLib::ShowWindow(GetHWND(), DuiLib::SW_SHOWDEFAULT);
        }
        DuiLib::SetWindowPos(GetHWND(), DuiLib::HWND_TOPMOST, 0, 0,
                             DuiLib::GetSystemMetrics(DuiLib::SM_CXSCREEN) + 2 * fx,
                             DuiLib::GetSystemMetrics(DuiLib::SM_CYSCREEN) + 2 * fy, 0);
        ShowPlaylist(false);
    } else {
        // Leaving restores the placement saved on the last entry and drops topmost without moving
        // or resizing.
        DuiLib::SetWindowPlacement(GetHWND(), &savedPlacement_);
        DuiLib::SetWindowPos(GetHWND(), DuiLib::HWND_NOTOPMOST, 0, 0, 0, 0,
                             DuiLib::SWP_NOSIZE | DuiLib::SWP_NOMOVE);
    }
    normal->SetVisible(on);
    caption->SetVisible(!on);
    full->SetVisible(!on);
    ShowControl("ctnURL", !on);
    playPanel->SetVisible(!on);
}

void CMainWnd::OpenSitePage(const std::string& address) {
    if (auto* lib = dynamic_cast<DuiLib::COptionUI*>(FindControl("tabLib"))) {
        lib->Selected(true, false);
    }
    if (auto* own = dynamic_cast<DuiLib::COptionUI*>(FindControl("tabZi"))) {
        own->Selected(false, false);
    }
    ShowControl("btnMenu", true);
    ShowControl("btnGo", true);
    currentBrowser_ = dynamic_cast<DuiLib::CWebBrowserUI*>(FindControl("ActiveXMine"));
    currentProgress_ = dynamic_cast<DuiLib::CProgressUI*>(FindControl("pianku_progress"));
    // The address is stored even when no browser control is found, so it still reflects the last
    // request.
    currentSiteAddress_ = address;
    if (currentBrowser_ != nullptr) {
        currentBrowser_->Navigate2(address.c_str());
    }
    if (auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(FindControl("tabCaption"))) {
        tabs->SelectItem(1);
    }
}

void CMainWnd::OnVolumeKey(int delta) {
    auto* volume = dynamic_cast<DuiLib::CSliderUI*>(FindControl("sliderVol"));
    if (volume == nullptr) {
        return;
    }
    int value = volume->GetValue() + delta;
    // The new value is clamped to 0..100, so 95 plus 10 gives 100. The player then gets the value
    // read back from the slider.
    value = value > 100 ? 100 : (value < 0 ? 0 : value);
    volume->SetValue(value);
    if (services_.player != nullptr) {
        services_.player->SetVolume(volume->GetValue());
    }
}

bool CMainWnd::OnSliderNotify(void* param) {
    auto* msg = static_cast<DuiLib::TNotifyUI*>(param);
    // Every path returns true. Notifications other than valuechanged, or ones from a non-slider
    // sender, are ignored.
    if (msg == nullptr || msg->sType != "valuechanged" || msg->pSender == nullptr) {
        return true;
    }
    auto* slider = dynamic_cast<DuiLib::CSliderUI*>(msg->pSender);
    if (slider == nullptr) {
        return true;
    }
    IPlayerControl* player = services_.player;
    if (msg->pSender->GetName() == "sliderVol") {
        if (player != nullptr) {
            player->SetVolume(slider->GetValue());
        }
        ShowControl("btnVolumeZero", false);
        ShowControl("btnVolume", true);
        // The volume is saved to the settings file as text on every change. The mute button is
        // hidden even when the value is 0.
        pf::WritePrivateProfileString(keys::Volume.section, keys::Volume.key,
                                      std::to_string(slider->GetValue()), pf::SettingsPath());
    } else if (msg->pSender->GetName() == "sliderPlay" && player != nullptr) {
        const double duration = player->GetDuration();
        // The target is (value + 1) thousandths of the duration. For example, 499 with a duration
        // of 120000 gives 60000, and 999 gives the full duration.
        player->SetPosition(static_cast<int>((slider->GetValue() + 1) / 1000.0 * duration));
    }
    return true;
}

}  // namespace zunvo::mainwnd

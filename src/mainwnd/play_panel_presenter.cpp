/*
 * Drives the player area of the main window: it reads and updates that area's DuiLib controls
 * (seek and volume sliders, time and title labels, and the play, pause, volume and full-screen
 * buttons) and passes user actions on to the IPlayerControl engine and the play flow. It registers
 * itself as the flow's observer for its whole life. Init must run once the layout exists, so it
 * can cache the sliders and labels and hook their notifications. A one-second window timer,
 * started and stopped here and delivered by the main window, calls UpdateProgress, which moves the
 * seek bar on a 0..1000 scale, writes the time and stream speed, and stops playback at the end.
 * Full screen is a flag shared by SetFullScreen, OnGetMinMaxInfo and OnMouseMove.
 */
#include "mainwnd/play_panel_presenter.h"

#include <QFileDialog>
#include <QLoggingCategory>
#include <QWidget>
#include <cstdio>

#include "media/engine_interface.h"
#include "media/open_dialogs.h"
#include "media/play_time.h"
#include "platform/settings.h"

namespace zunvo::mainwnd {

namespace {
// Messages of info level and above are on by default, so the qCDebug time and title traces stay
// off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcPlayPanel, "zunvo.mainwnd.playpanel", QtInfoMsg)

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

// The arrow keys seek by five seconds per press.
constexpr int kSeekStepMs = 5000;
// The volume keys move the 0..100 volume by 20 per press: from 50, up gives 70 and down gives 30.
constexpr int kVolumeStep = 20;

// Width of one side of the window frame. Full screen adds it twice so both side frames fall
// outside the screen; a 1920-pixel screen with a frame of 3 and a border of 1 gives a 1928-pixel
// window.
int FrameX() {
    return DuiLib::GetSystemMetrics(DuiLib::SM_CXDLGFRAME) +
           DuiLib::GetSystemMetrics(DuiLib::SM_CXBORDER);
}
// Height of the top or bottom frame, used the same way for the window's height.
int FrameY() {
    return DuiLib::GetSystemMetrics(DuiLib::SM_CYDLGFRAME) +
           DuiLib::GetSystemMetrics(DuiLib::SM_CYBORDER);
}
}  // namespace

// Keeps references to the paint manager and the play flow, so both must outlive the presenter;
// from here on the flow reports to this object.
PlayPanelPresenter::PlayPanelPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND window,
                                       IPlayerControl* player, media::PlayFlow& flow, Frame frame)
    : manager_(manager), window_(window), player_(player), flow_(flow), frame_(std::move(frame)) {
    flow_.SetObserver(this);
}

PlayPanelPresenter::~PlayPanelPresenter() {
    // Unregisters so the flow stops calling into a destroyed presenter.
    flow_.SetObserver(nullptr);
}

void PlayPanelPresenter::Init() {
    // Controls are cached once here, so Init has to run after the layout is loaded; a control
    // missing at this point stays null for good.
    sliderPlay_ = dynamic_cast<DuiLib::CSliderUI*>(manager_.FindControl("sliderPlay"));
    labelPlayTime_ = dynamic_cast<DuiLib::CLabelUI*>(manager_.FindControl("labelPlayTime"));
    videoName_ = dynamic_cast<DuiLib::CLabelUI*>(manager_.FindControl("videoName"));
    // The subtitle button stays hidden until OnMediaOpened shows it.
    Show("btnOpenZIMU", false);
    if (auto* volume = dynamic_cast<DuiLib::CSliderUI*>(manager_.FindControl("sliderVol"))) {
        // The volume slider starts at the saved volume. Both sliders share OnSliderNotify, which
        // tells them apart by name.
        volume->SetValue(pf::ReadSetting(keys::Volume));
        volume->OnNotify += DuiLib::MakeDelegate(this, &PlayPanelPresenter::OnSliderNotify);
    }
    if (sliderPlay_ != nullptr) {
        sliderPlay_->OnNotify += DuiLib::MakeDelegate(this, &PlayPanelPresenter::OnSliderNotify);
    }
}

void PlayPanelPresenter::Show(const char* name, bool visible) {
    if (DuiLib::CControlUI* control = manager_.FindControl(name)) {
        control->SetVisible(visible);
    }
}

void PlayPanelPresenter::SetTimeText(const char* text) {
    if (labelPlayTime_ != nullptr) {
        labelPlayTime_->SetText(text);
    }
    qCDebug(lcPlayPanel) << "time" << text;
}

void PlayPanelPresenter::ShowPlaylist(bool show) {
    DuiLib::CControlUI* panel = manager_.FindControl("ctnPlaylist");
    DuiLib::CControlUI* hide = manager_.FindControl("btnPlaylistHide");
    DuiLib::CControlUI* showButton = manager_.FindControl("btnPlaylistShow");
    // All three controls are needed; if any is missing nothing changes, so the panel and its two
    // buttons never get out of step.
    if (panel == nullptr || hide == nullptr || showButton == nullptr) {
        return;
    }
    panel->SetVisible(show);
    hide->SetVisible(show);
    showButton->SetVisible(!show);
}

void PlayPanelPresenter::ShowVideoArea(bool show) {
    DuiLib::CControlUI* media = manager_.FindControl("wndMedia");
    DuiLib::CControlUI* stop = manager_.FindControl("btnStop");
    DuiLib::CControlUI* full = manager_.FindControl("btnScreenFull");
    DuiLib::CControlUI* client = manager_.FindControl("ctnClient");
    DuiLib::CControlUI* music = manager_.FindControl("ctnMusic");
    DuiLib::CControlUI* slider = manager_.FindControl("ctnSlider");
    // Needs all six controls. With video, Stop and full screen are enabled and the client page
    // hides, and without video the reverse holds; the music container is hidden either way.
    if (!media || !stop || !full || !client || !music || !slider) {
        return;
    }
    stop->SetEnabled(show);
    full->SetEnabled(show);
    client->SetVisible(!show);
    slider->SetVisible(show);
    music->SetVisible(false);
    media->SetVisible(show);
}

// true shows Play and hides Pause, meaning nothing is playing; the two buttons are always shown
// opposite each other.
void PlayPanelPresenter::SetPlayButtons(bool showPlay) {
    DuiLib::CControlUI* play = manager_.FindControl("btnPlay");
    DuiLib::CControlUI* pause = manager_.FindControl("btnPause");
    if (play == nullptr || pause == nullptr) {
        return;
    }
    play->SetVisible(showPlay);
    pause->SetVisible(!showPlay);
}

void PlayPanelPresenter::TogglePlayPause() {
    if (player_ == nullptr) {
        return;
    }
    // Only the playing and paused states switch; any other state, such as stopped, leaves both the
    // engine and the buttons unchanged.
    if (player_->GetState() == media::kEngineStatePlaying) {
        player_->Pause();
        SetPlayButtons(true);
    } else if (player_->GetState() == media::kEngineStatePaused) {
        player_->Play();
        SetPlayButtons(false);
    }
}

void PlayPanelPresenter::PauseIfPlaying() {
    if (player_ != nullptr && player_->GetState() == media::kEngineStatePlaying) {
        player_->Pause();
        SetPlayButtons(true);
    }
}

// Closes the engine and forgets its media, then resets the panel: time to zero, video area hidden,
// Play shown, seek bar at 0, subtitle button hidden and progress timer stopped. It runs for the
// Stop button, for UM_PLAYBACKENDED and when UpdateProgress sees the end of the media.
void PlayPanelPresenter::StopPlayback() {
    std::string title;
    if (player_ != nullptr) {
        player_->Close();
        player_->ForgetMedia();
        title = player_->Title();
    }
    SetTimeText(media::kZeroTime);
    ShowVideoArea(false);
    SetPlayButtons(true);
    OnVideoName(title);
    if (sliderPlay_ != nullptr) {
        sliderPlay_->SetValue(0);
    }
    Show("btnOpenZIMU", false);
    StopProgressTimer();
}

void PlayPanelPresenter::StopProgressTimer() {
    pf::KillTimer(window_, kProgressTimer);
}

void PlayPanelPresenter::StartProgressTimer() {
    // Ticks every 1000 ms, and each WM_TIMER reaches UpdateProgress through the main window's
    // HandleCustomMessage. Setting the same id again restarts the timer instead of adding a second
    // one.
    pf::SetTimer(window_, kProgressTimer, 1000);
}

void PlayPanelPresenter::UpdateProgress() {
    if (player_ == nullptr) {
        return;
    }
    std::string text = media::kZeroTime;
    if (player_->GetState() == media::kEngineStatePlaying ||
        player_->GetState() == media::kEngineStatePaused) {
        // The position read is also stored in the player's media record; the total comes from the
        // duration stored when the media opened.
        const int position = player_->GetPosition();
        player_->StorePosition(position);
        const int duration = player_->StoredDuration();
        // The seek bar runs from 0 to 1000: 30000 ms of a 120000 ms track gives 250.
        text = media::FormatPlayTime(position) + "/" + media::FormatPlayTime(duration);
        // A duration of 0 (not known yet) leaves the seek bar where it is.
        const int value = duration > 0
                              ? static_cast<int>(static_cast<double>(position) / duration * 1000)
                              : (sliderPlay_ != nullptr ? sliderPlay_->GetValue() : 0);
        if (sliderPlay_ != nullptr) {
            sliderPlay_->SetValue(value);
        }
        // 1000 means the position has reached the stored duration, so playback is stopped from
        // here.
        if (value == 1000) {
            StopPlayback();
        }
    }
    // The speed is the byte growth since the previous tick and is shown only for an open stream
    // that has received bytes. Ticks are a second apart, so the growth reads as a rate per second.
    const long long bytes = player_->BytesReceived();
    char label[320];
    if (player_->IsStream() && bytes > 0) {
        const long long delta = bytes - lastBytes_;
        lastBytes_ = bytes;
        // The growth is cut to whole KiB before the float conversion: 3,145,728 bytes gives 3072,
        // which is over 1024, so the label shows 3.00Mb/s.
        const float kib = static_cast<float>(delta / 1024);
        if (kib > 1024) {
            std::snprintf(label, sizeof label, "%s %0.2fMb/s", text.c_str(), kib / 1024);
        } else if (kib < 0) {
            std::snprintf(label, sizeof label, "%s %0.2fKb/s", text.c_str(), 0.0);
            lastBytes_ = 0;
        } else {
            std::snprintf(label, sizeof label, "%s %0.2fKb/s", text.c_str(), kib);
        }
    } else {
        std::snprintf(label, sizeof label, "%s", text.c_str());
    }
    SetTimeText(label);
}

void PlayPanelPresenter::SetFullScreen(bool on) {
    DuiLib::CControlUI* full = manager_.FindControl("btnScreenFull");
    DuiLib::CControlUI* normal = manager_.FindControl("btnScreenNormal");
    DuiLib::CControlUI* caption = manager_.FindControl("ctnCaption");
    DuiLib::CControlUI* playPanel = manager_.FindControl("ctnPlayWnd");
    if (!full || !normal || !caption || !playPanel) {
        return;
    }
    // The flag is set before the window changes; OnGetMinMaxInfo and OnMouseMove read it.
    fullScreen_ = on;
    if (on) {
        // The current placement is saved for the way back. A maximised window is first shown in
        // its default state, then made topmost at the screen origin, with both frames pushed
        // outside the screen.
        DuiLib::GetWindowPlacement(window_, &savedPlacement_);
        if (DuiLib::IsZoomed(window_)) {
            DuiLib::ShowWindow(window_, DuiLib::SW_SHOWDEFAULT);
        }
        DuiLib::SetWindowPos(window_, DuiLib::HWND_TOPMOST, 0, 0,
                             DuiLib::GetSystemMetrics(DuiLib::SM_CXSCREEN) + 2 * FrameX(),
                             DuiLib::GetSystemMetrics(DuiLib::SM_CYSCREEN) + 2 * FrameY(), 0);
        ShowPlaylist(false);
    } else {
        // Leaving full screen restores the saved placement and drops topmost without moving or
        // resizing the window again.
        DuiLib::SetWindowPlacement(window_, &savedPlacement_);
        DuiLib::SetWindowPos(window_, DuiLib::HWND_NOTOPMOST, 0, 0, 0, 0,
                             DuiLib::SWP_NOSIZE | DuiLib::SWP_NOMOVE);
    }
    // In full screen only the normal-size button shows; the caption, address bar, play controls
    // and full-screen button hide. The play controls come back near the bottom edge through
    // OnMouseMove.
    normal->SetVisible(on);
    caption->SetVisible(!on);
    full->SetVisible(!on);
    Show("ctnURL", !on);
    playPanel->SetVisible(!on);
}

void PlayPanelPresenter::OnGetMinMaxInfo(DuiLib::MINMAXINFO* info) const {
    // Only in full screen is the largest tracking size raised to the screen plus both frames,
    // which matches the size SetFullScreen asks for.
    if (!fullScreen_ || info == nullptr) {
        return;
    }
    info->ptMaxTrackSize.x = DuiLib::GetSystemMetrics(DuiLib::SM_CXSCREEN) + 2 * FrameX();
    info->ptMaxTrackSize.y = DuiLib::GetSystemMetrics(DuiLib::SM_CYSCREEN) + 2 * FrameY();
}

void PlayPanelPresenter::OnMouseMove() {
    if (!fullScreen_) {
        return;
    }
    DuiLib::POINT cursor;
    DuiLib::RECT window;
    DuiLib::GetCursorPos(&cursor);
    DuiLib::GetWindowRect(window_, &window);
    // In full screen the play controls show while the cursor is within 100 pixels of the window's
    // bottom edge: with the bottom at 1080, a cursor at y 1000 gives 80 and shows them, and one at
    // y 900 hides them.
    Show("ctnPlayWnd", window.bottom - cursor.y < 100);
}

// Switches to the video view with Pause showing and the subtitle button available; the time starts
// at zero.
void PlayPanelPresenter::OnMediaOpened() {
    SetTimeText(media::kZeroTime);
    ShowVideoArea(true);
    SetPlayButtons(false);
    Show("btnOpenZIMU", true);
}

void PlayPanelPresenter::OnBuffering(int percent) {
    char text[64];
    // The %% prints a literal percent sign after the value.
    std::snprintf(text, sizeof text, "正在缓冲:%d%%", percent);
    SetTimeText(text);
}

void PlayPanelPresenter::OnKey(platform::WPARAM key) {
    switch (key) {
        case pf::VK_SPACE:
            TogglePlayPause();
            break;
        case pf::VK_LEFT:
            // Left seeks back unless the position is 0, and right seeks forward unless it equals
            // the engine's duration; the new position is sent as computed, with no range check
            // here.
            if (player_ != nullptr && player_->GetPosition() != 0) {
                player_->SetPosition(player_->GetPosition() - kSeekStepMs);
            }
            break;
        case pf::VK_RIGHT:
            if (player_ != nullptr && player_->GetPosition() != player_->GetDuration()) {
                player_->SetPosition(player_->GetPosition() + kSeekStepMs);
            }
            break;
        case pf::VK_UP:
            OnVolumeKey(kVolumeStep);
            break;
        case pf::VK_DOWN:
            OnVolumeKey(-kVolumeStep);
            break;
        default:
            break;
    }
}

void PlayPanelPresenter::OnVolumeKey(int delta) {
    auto* volume = dynamic_cast<DuiLib::CSliderUI*>(manager_.FindControl("sliderVol"));
    if (volume == nullptr) {
        return;
    }
    int value = volume->GetValue() + delta;
    // Clamped to 0..100, so 90 plus 20 gives 100. The engine gets the value read back from the
    // slider, and this path does not save the volume setting.
    value = value > 100 ? 100 : (value < 0 ? 0 : value);
    volume->SetValue(value);
    if (player_ != nullptr) {
        player_->SetVolume(volume->GetValue());
    }
}

void PlayPanelPresenter::Mute() {
    if (player_ != nullptr) {
        // Only the engine goes to zero; the slider keeps its value, which Unmute sends back.
        player_->SetVolume(0);
    }
    Show("btnVolumeZero", true);
    Show("btnVolume", false);
}

void PlayPanelPresenter::Unmute() {
    auto* volume = dynamic_cast<DuiLib::CSliderUI*>(manager_.FindControl("sliderVol"));
    if (player_ != nullptr && volume != nullptr) {
        player_->SetVolume(volume->GetValue());
    }
    Show("btnVolume", true);
    Show("btnVolumeZero", false);
}

// Delegate for both sliders. It always returns true and acts only on "valuechanged".
bool PlayPanelPresenter::OnSliderNotify(void* param) {
    auto* msg = static_cast<DuiLib::TNotifyUI*>(param);
    if (msg == nullptr || msg->sType != "valuechanged" || msg->pSender == nullptr) {
        return true;
    }
    auto* slider = dynamic_cast<DuiLib::CSliderUI*>(msg->pSender);
    if (slider == nullptr) {
        return true;
    }
    // Moving the volume slider also ends a mute and saves the new volume.
    if (msg->pSender->GetName() == "sliderVol") {
        if (player_ != nullptr) {
            player_->SetVolume(slider->GetValue());
        }
        Show("btnVolumeZero", false);
        Show("btnVolume", true);
        pf::WriteSetting(keys::Volume, slider->GetValue());
    } else if (msg->pSender->GetName() == "sliderPlay" && player_ != nullptr) {
        const double duration = player_->GetDuration();
        // The 0..1000 seek bar maps onto the engine's duration: 499 on a 200000 ms track gives
        // (499 + 1) / 1000 × 200000 = 100000 ms.
        player_->SetPosition(static_cast<int>((slider->GetValue() + 1) / 1000.0 * duration));
    }
    return true;
}

void PlayPanelPresenter::SubmitAddress(media::PlayFlow::Submit how) {
    DuiLib::CControlUI* edit = manager_.FindControl("editURL");
    // Without the edit control an empty address goes to the flow; how tells the flow whether
    // Return or the button sent it.
    const std::string text = edit != nullptr ? std::string(edit->GetText()) : std::string();
    flow_.SubmitAddress(text, how);
}

void PlayPanelPresenter::OnAddressFocused(const DuiLib::TNotifyUI& msg) {
    // Only focus given by the user selects the whole address, so focus set by code leaves the
    // selection alone.
    if (!DuiLib::FocusGivenByUser(msg)) {
        return;
    }
    if (auto* edit = dynamic_cast<DuiLib::CEditUI*>(manager_.FindControl("editURL"))) {
        edit->SetSelAll();
    }
}

std::string PlayPanelPresenter::ChooseFile(const char* title,
                                           const std::vector<std::string>& filters) {
    // Owned by the video surface's window, as every message of the player is.
    QWidget* owner = nullptr;
    // The dialog's parent is the top-level window of the video surface's widget, or none when the
    // control or its widget is missing.
    if (DuiLib::CControlUI* media = manager_.FindControl("wndMedia")) {
        owner = media->GetWidget() != nullptr ? media->GetWidget()->window() : nullptr;
    }
    QFileDialog dialog(owner, QString::fromUtf8(title));
    QStringList nameFilters;
    for (const std::string& filter : filters) {
        nameFilters << QString::fromStdString(filter);
    }
    dialog.setNameFilters(nameFilters);
    // The first filter starts selected; with no filters, value(0) gives an empty string.
    dialog.selectNameFilter(nameFilters.value(0));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog is modal; a cancel or an empty selection returns an empty path, which callers
    // treat as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first().toStdString();
}

void PlayPanelPresenter::OpenMediaDialog() {
    // The progress timer pauses while the modal dialog is open and restarts afterwards, whether or
    // not a file was chosen and whether or not it was running before.
    StopProgressTimer();
    const media::FileDialogSpec spec = media::MediaDialog();
    const std::string path = ChooseFile(spec.title, spec.filters);
    if (!path.empty()) {
        flow_.OpenChosenFile(path);
    }
    StartProgressTimer();
}

void PlayPanelPresenter::OpenSubtitleDialog() {
    const media::FileDialogSpec spec = media::SubtitleDialog();
    const std::string path = ChooseFile(spec.title, spec.filters);
    // Without a player, the chosen subtitle is dropped without a message.
    if (path.empty() || player_ == nullptr) {
        return;
    }
    // The engine takes a subtitle only while it says it can.
    if (player_->GetConfigInt(media::kConfigCanTakeSubtitle) == 1) {
        player_->SetConfigText(media::kConfigSubtitleFile, path);
    } else {
        qCInfo(lcPlayPanel) << "the engine takes no subtitle now; dropped" << path.c_str();
    }
}

void PlayPanelPresenter::OnLoginRequired() {
    // Each frame_ callback is optional, and an empty one is skipped.
    if (frame_.showLogin) {
        frame_.showLogin();
    }
}

void PlayPanelPresenter::OnProgressTimer(bool running) {
    // Lets the flow start or stop the one-second progress timer.
    if (running) {
        StartProgressTimer();
    } else {
        StopProgressTimer();
    }
}

void PlayPanelPresenter::OnAddressText(const std::string& text) {
    // Puts the flow's address text into the address box, if that box exists.
    if (DuiLib::CControlUI* edit = manager_.FindControl("editURL")) {
        edit->SetText(text.c_str());
    }
}

void PlayPanelPresenter::OnVideoName(const std::string& text) {
    // Writes the title to the cached name label, and also traces it at debug level.
    if (videoName_ != nullptr) {
        videoName_->SetText(text.c_str());
    }
    qCDebug(lcPlayPanel) << "title" << text.c_str();
}

void PlayPanelPresenter::OnTimeReset() {
    // Resets the time label to the zero time.
    SetTimeText(media::kZeroTime);
}

void PlayPanelPresenter::OnShowPlayPage() {
    // Asks the window frame to show the play page, when that callback is set.
    if (frame_.showPlayPage) {
        frame_.showPlayPage();
    }
}

}  // namespace zunvo::mainwnd

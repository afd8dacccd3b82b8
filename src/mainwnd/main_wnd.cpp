#include "mainwnd/main_wnd.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

#include "mainwnd/caption_presenter.h"
#include "mainwnd/startup_steps.h"
#include "mainwnd/startup_worker.h"
#include "mainwnd/window_sizing.h"
#include "platform/deployment.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/settings_keys.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

Q_LOGGING_CATEGORY(lcMainWnd, "zunvo.mainwnd")

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

CMainWnd::CMainWnd(MainWndServices services)
    : services_(std::move(services)),
      settingsPath_(pf::SettingsPath()),
      account_(std::make_unique<online::AccountSession>(
          online::AccountSession::Config{settingsPath_, pf::ServiceHost(), 0})) {}

CMainWnd::~CMainWnd() = default;

DuiLib::CControlUI* CMainWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CMainWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CMainWnd::NotYetAvailable(const char* what) const {
    qCInfo(lcMainWnd) << what << "is not available in this build yet; nothing was done";
}

DuiLib::CControlUI* CMainWnd::CreateControl(DuiLib::LPCTSTR pstrClass) {
    const DuiLib::CDuiString tag(pstrClass);
    const char* subLayout = nullptr;
    if (tag.CompareNoCase("Caption") == 0) {
        subLayout = "Caption.xml";
    } else if (tag.CompareNoCase("PlayPanel") == 0) {
        subLayout = "PlayPanel.xml";
    } else if (tag.CompareNoCase("Playlist") == 0) {
        subLayout = "Playlist.xml";
    }
    if (subLayout != nullptr) {
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* built = builder.Create(subLayout, nullptr, this, &m_PaintManager);
        if (built == nullptr) {
            qCWarning(lcMainWnd) << "sub-layout" << subLayout
                                 << "could not be built:" << builder.GetLastErrorMessage().c_str();
        }
        return built;
    }
    if (tag.CompareNoCase("WndMediaDisplay") == 0) {
        // The video surface the player host draws into.
        return new DuiLib::CControlUI();
    }
    if (tag.CompareNoCase("WebView") == 0) {
        return new DuiLib::CWebBrowserUI();
    }
    return nullptr;
}

void CMainWnd::ApplyMonitorWidth(int monitorWidth) {
    const WindowSize size = MainWindowSizeForMonitorWidth(monitorWidth);
    DuiLib::SetWindowPos(GetHWND(), 0, 0, 0, size.width, size.height,
                         DuiLib::SWP_NOZORDER | DuiLib::SWP_NOACTIVATE | DuiLib::SWP_FRAMECHANGED);
    CenterWindow();
}

void CMainWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    // The data folder, the settings path, and the running version for the updater.
    pf::EnsureFolder(pf::DataFolder());
    settingsPath_ = pf::SettingsPath();
    pf::WritePrivateProfileString(keys::VERSION.section, keys::VERSION.key,
                                  std::to_string(keys::kRunningVersion), settingsPath_);
    pf::WritePrivateProfileString(keys::VERSION_NAME.section, keys::VERSION_NAME.key,
                                  std::string(keys::kRunningVersionName), settingsPath_);

    // Size for the monitor the window is on, then remember the placement
    // that leaving full screen returns to.
    DuiLib::MONITORINFO monitor;
    if (DuiLib::GetMonitorInfoA(
            DuiLib::MonitorFromWindow(GetHWND(), DuiLib::MONITOR_DEFAULTTONEAREST), &monitor)) {
        ApplyMonitorWidth(monitor.rcMonitor.right - monitor.rcMonitor.left);
    }
    DuiLib::GetWindowPlacement(GetHWND(), &savedPlacement_);

    // Controls updated every second, found once.
    sliderPlay_ = dynamic_cast<DuiLib::CSliderUI*>(FindControl("sliderPlay"));
    labelPlayTime_ = dynamic_cast<DuiLib::CLabelUI*>(FindControl("labelPlayTime"));
    videoName_ = dynamic_cast<DuiLib::CLabelUI*>(FindControl("videoName"));
    listSearch_ = dynamic_cast<DuiLib::CListUI*>(FindControl("list_search"));
    btnOpenZIMU_ = FindControl("btnOpenZIMU");
    editSearch_ = dynamic_cast<DuiLib::CEditUI*>(FindControl("edit_search"));
    ShowControl("preBtn", false);
    ShowControl("nextBtn", false);
    ShowControl("btnOpenZIMU", false);
    if (listSearch_ != nullptr) {
        listSearch_->SetTextCallback(this);
    }

    // Volume from the settings; slider handlers.
    if (auto* volume = dynamic_cast<DuiLib::CSliderUI*>(FindControl("sliderVol"))) {
        volume->SetValue(pf::GetPrivateProfileInt(keys::Volume.section, keys::Volume.key,
                                                  keys::Volume.defaultValue, settingsPath_));
        volume->OnNotify += DuiLib::MakeDelegate(this, &CMainWnd::OnSliderNotify);
    }
    if (sliderPlay_ != nullptr) {
        sliderPlay_->OnNotify += DuiLib::MakeDelegate(this, &CMainWnd::OnSliderNotify);
    }

    // The playlist panel starts hidden.
    treePlaylist_ = dynamic_cast<DuiLib::CTreeViewUI*>(FindControl("treePlaylist"));
    ShowPlaylist(false);

    // The engine starts just after the first paint, so the window
    // shows at once; the playback keys do nothing until it is there.
    if (QWidget* widget = GetWidget()) {
        QTimer::singleShot(0, widget, [this] { StartEngine(); });
    }
    // The account part of the caption follows the session from now on.
    account_->SetMainWindow(GetHWND());
    caption_ = std::make_unique<CaptionPresenter>(m_PaintManager, GetHWND(), *account_);
    caption_->OnAccountChanged(*account_);

    // The hidden download manager window is created by its own subsystem.
    NotYetAvailable("the download manager window");

    // The start-up worker runs these steps one after another, in this order.
    startup_ = std::make_unique<StartupWorker>();
    startup_->Add("stored login", RestoreLoginStep(*account_, settingsPath_));
    startup_->Start();
    currentSiteAddress_ = pf::GetPrivateProfileString(keys::HomeUrl.section, keys::HomeUrl.key,
                                                      keys::HomeUrl.defaultValue, settingsPath_);
}

void CMainWnd::SetAccountState(int state) {
    account_->SetStateForTesting(static_cast<online::AccountState>(state),
                                 account_->DownloadPermission());
}

void CMainWnd::SetDownloadPermission(bool allowed) {
    account_->SetStateForTesting(account_->State(), allowed);
}

void CMainWnd::StartEngine() {
    DuiLib::CControlUI* media = FindControl("wndMedia");
    if (media == nullptr) {
        return;
    }
    if (services_.player == nullptr) {
        NotYetAvailable("the playback engine (player host)");
        return;
    }
    if (!services_.player->Start(GetHWND(), media->GetWidget())) {
        DuiLib::MessageBoxA(GetHWND(), "加载APlayer失败！", "提醒", DuiLib::MB_OK);
        return;
    }
    if (auto* volume = dynamic_cast<DuiLib::CSliderUI*>(FindControl("sliderVol"))) {
        services_.player->SetVolume(volume->GetValue());
    }
    services_.player->PrepareEngine(-1);
}

// ---- Close, hide, quit -------------------------------------------------------

void CMainWnd::PauseIfPlaying() {
    if (services_.player != nullptr && services_.player->GetState() == 5) {
        services_.player->Pause();
        SetPlayButtons(true);
    }
}

void CMainWnd::HideMainWindow() {
    if (services_.trayAvailable) {
        ShowWindow(false, false);
    } else {
        DuiLib::ShowWindow(GetHWND(), DuiLib::SW_MINIMIZE);
    }
    PauseIfPlaying();
}

DuiLib::LRESULT CMainWnd::OnClose(DuiLib::UINT, DuiLib::WPARAM, DuiLib::LPARAM,
                                  DuiLib::BOOL& bHandled) {
    const int closeQuits = pf::GetPrivateProfileInt(keys::bColse.section, keys::bColse.key,
                                                    keys::bColse.defaultValue, pf::SettingsPath());
    if (closeQuits == 0) {
        HideMainWindow();
        bHandled = TRUE;
        return 0;
    }
    const int running = services_.runningDownloads ? services_.runningDownloads() : 0;
    if (running > 0) {
        const int answer = windows::ShowMessageBox(GetHWND(), "有下载任务进行中，建议隐藏到后台", 1,
                                                   "退出", "隐藏");
        if (answer != windows::CMessageBox::kAnswerOk) {
            HideMainWindow();
            bHandled = TRUE;
            return 0;
        }
    }
    // The history database is closed by its owner when the window goes.
    bHandled = FALSE;
    return 0;
}

DuiLib::LRESULT CMainWnd::OnDestroy(DuiLib::UINT, DuiLib::WPARAM, DuiLib::LPARAM,
                                    DuiLib::BOOL& bHandled) {
    if (services_.player != nullptr) {
        services_.player->Release();
    }
    pf::PostQuitMessage(0);
    bHandled = FALSE;
    return 0;
}

DuiLib::LRESULT CMainWnd::OnNcHitTest(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                      DuiLib::LPARAM lParam, DuiLib::BOOL& bHandled) {
    if (fullScreen_) {
        bHandled = TRUE;
        return DuiLib::HTCLIENT;
    }
    return DuiLib::WindowImplBase::OnNcHitTest(uMsg, wParam, lParam, bHandled);
}

DuiLib::LRESULT CMainWnd::OnSysCommand(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                       DuiLib::LPARAM lParam, DuiLib::BOOL& bHandled) {
    if (wParam == pf::SC_CLOSE) {
        bHandled = TRUE;
        SendMessage(pf::WM_CLOSE);
        return 0;
    }
    if (wParam == pf::SC_SCREENSAVE || wParam == pf::SC_MONITORPOWER) {
        bHandled = TRUE;
        return 0;
    }
    const bool wasZoomed = DuiLib::IsZoomed(GetHWND());
    const DuiLib::LRESULT result =
        DuiLib::WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    if (DuiLib::IsZoomed(GetHWND()) != wasZoomed) {
        ShowControl("maxbtn", wasZoomed);
        ShowControl("restorebtn", !wasZoomed);
    }
    return result;
}

DuiLib::LRESULT CMainWnd::ResponseDefaultKeyEvent(DuiLib::WPARAM wParam) {
    if (wParam == pf::VK_ESCAPE) {
        HideMainWindow();
    }
    return DuiLib::WindowImplBase::ResponseDefaultKeyEvent(wParam);
}

}  // namespace zunvo::mainwnd

#include "mainwnd/main_wnd.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

#include "mainwnd/caption_presenter.h"
#include "mainwnd/catalogue_list_presenter.h"
#include "mainwnd/download_presenter.h"
#include "mainwnd/play_panel_presenter.h"
#include "mainwnd/playlist_presenter.h"
#include "mainwnd/site_pages_presenter.h"
#include "mainwnd/startup_steps.h"
#include "mainwnd/startup_worker.h"
#include "mainwnd/window_sizing.h"
#include "platform/deployment.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "toolkit/webview.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

Q_LOGGING_CATEGORY(lcMainWnd, "zunvo.mainwnd")

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

namespace {
// Stands in for the player host when the window was given none: nothing
// opens, and the log says why.
class NoPlayer : public media::PlaybackHost {
public:
    bool HasEngine() override { return false; }
    void ShowEngineMissingMessage() override {
        qCInfo(lcMainWnd) << "no player host in this window; nothing is opened";
    }
    void SetConfigText(std::int32_t, const std::string&) override {}
    bool Open(const std::string&) override { return false; }
    media::EngineResult PlayStream(const std::string&, const std::string&) override {
        return media::kEngineNotReady;
    }
    std::string Title() override { return {}; }
    void SetTitle(const std::string&) override {}
};
}  // namespace

CMainWnd::CMainWnd(MainWndServices services)
    : services_(std::move(services)),
      settingsPath_(pf::SettingsPath()),
      account_(std::make_unique<online::AccountSession>(
          online::AccountSession::Config{settingsPath_, pf::ServiceHost(), 0})),
      noPlayer_(std::make_unique<NoPlayer>()),
      history_(std::make_unique<library::PlayHistory>()),
      playFlow_(std::make_unique<media::PlayFlow>(
          services_.player != nullptr ? static_cast<media::PlaybackHost&>(*services_.player)
                                      : *noPlayer_,
          *history_, [this] { return account_->IsLoggedIn(); })) {}

CMainWnd::~CMainWnd() = default;

DuiLib::CControlUI* CMainWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CMainWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    delete this;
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
        // The web engine starts when the film-library page is first shown.
        return new DuiLib::CWebView(pf::DataFolder() + "/web");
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
    pf::WriteSetting(keys::VERSION, keys::kRunningVersion, settingsPath_);
    pf::WriteSetting(keys::VERSION_NAME, keys::kRunningVersionName, settingsPath_);

    // Size for the monitor the window is on.
    DuiLib::MONITORINFO monitor;
    if (DuiLib::GetMonitorInfoA(
            DuiLib::MonitorFromWindow(GetHWND(), DuiLib::MONITOR_DEFAULTTONEAREST), &monitor)) {
        ApplyMonitorWidth(monitor.rcMonitor.right - monitor.rcMonitor.left);
    }

    listSearch_ = dynamic_cast<DuiLib::CListUI*>(FindControl("list_search"));
    editSearch_ = dynamic_cast<DuiLib::CEditUI*>(FindControl("edit_search"));
    ShowControl("preBtn", false);
    ShowControl("nextBtn", false);
    if (listSearch_ != nullptr) {
        listSearch_->SetTextCallback(this);
    }

    // The play panel and the playlist show the play flow and the history
    // from now on; the playlist panel starts hidden.
    playPanel_ = std::make_unique<PlayPanelPresenter>(
        m_PaintManager, GetHWND(), services_.player, *playFlow_,
        PlayPanelPresenter::Frame{[this] { caption_->ShowLoginWindow(); },
                                  [this] { ShowPlayPage(); }});
    playPanel_->Init();
    playPanel_->ShowPlaylist(false);
    playlist_ = std::make_unique<PlaylistPresenter>(
        m_PaintManager, GetHWND(), *history_, *playFlow_,
        PlaylistPresenter::Frame{[this] { return RequireVip(); },
                                 [this](const std::string& address) { OpenSitePage(address); }});

    // The catalogue page: search, pages, favourites, and the films it plays.
    catalogue_ = std::make_unique<online::Catalogue>(
        online::Catalogue::Config{pf::ServiceHost(), settingsPath_},
        online::Catalogue::Gates{
            [this] { return account_->State() != online::AccountState::kLoggedOut; },
            [this] { return RequireVip(); }});
    favourites_ =
        std::make_unique<online::Favourites>(*catalogue_, [this] { return RequireVip(); });
    catalogueRoad_ = std::make_unique<media::CatalogueRoad>(*playFlow_, *history_, *catalogue_);
    catalogueList_ = std::make_unique<CatalogueListPresenter>(
        m_PaintManager, GetHWND(), *catalogue_, *favourites_, *catalogueRoad_,
        CatalogueListPresenter::Frame{[this] { caption_->ShowLoginWindow(); },
                                      [this] { ShowPlayPage(); }});
    catalogueList_->Init();

    // The engine starts just after the first paint, so the window
    // shows at once; the playback keys do nothing until it is there.
    if (QWidget* widget = GetWidget()) {
        QTimer::singleShot(0, widget, [this] { StartEngine(); });
    }
    // The account part of the caption follows the session from now on.
    account_->SetMainWindow(GetHWND());
    caption_ = std::make_unique<CaptionPresenter>(m_PaintManager, GetHWND(), *account_);
    caption_->OnAccountChanged(*account_);

    // The download manager: its window made hidden, the engine started and
    // the downloads kept from the last run listed again.
    downloads_ = std::make_unique<DownloadPresenter>(
        GetHWND(), DownloadPresenter::Frame{*account_, *history_, catalogue_.get(),
                                            [this] { return RequireVip(); },
                                            [this](const std::string& path) {
                                                playFlow_->PlayPath(path);
                                            }});
    downloads_->Init();

    // The film-library and own-sites pages; the browser loads the home page
    // when its page first shows.
    sitePages_ = std::make_unique<SitePagesPresenter>(m_PaintManager, GetHWND(),
                                                      SiteAddresses::FromDeployment());

    // The start-up worker runs these steps one after another, in this order.
    // A link or file the program was started with plays once the stored
    // login has been looked at.
    startup_ = std::make_unique<StartupWorker>();
    startup_->Add("home page", HomePageStep(*sitePages_, settingsPath_));
    startup_->Add("local lists", ReloadLocalListsStep(*history_));
    startup_->Add("stored login", RestoreLoginStep(*account_, settingsPath_));
    startup_->Add("account known", AccountKnownStep(*playFlow_));
    startup_->Start();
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
        // A window made without a player host (as in window tests): the
        // playback keys do nothing.
        qCInfo(lcMainWnd) << "no player host; the playback keys do nothing";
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

void CMainWnd::OpenSitePage(const std::string& address) {
    sitePages_->OpenSitePage(address);
}

const std::string& CMainWnd::CurrentSiteAddress() const {
    return sitePages_->CurrentSiteAddress();
}

// ---- Close, hide, quit -------------------------------------------------------

void CMainWnd::HideMainWindow() {
    if (services_.trayAvailable) {
        ShowWindow(false, false);
    } else {
        DuiLib::ShowWindow(GetHWND(), DuiLib::SW_MINIMIZE);
    }
    if (playPanel_) {
        playPanel_->PauseIfPlaying();
    }
}

bool CMainWnd::IsFullScreen() const {
    return playPanel_ && playPanel_->IsFullScreen();
}

DuiLib::LRESULT CMainWnd::OnClose(DuiLib::UINT, DuiLib::WPARAM, DuiLib::LPARAM,
                                  DuiLib::BOOL& bHandled) {
    const int closeQuits = pf::ReadSetting(keys::bColse);
    if (closeQuits == 0) {
        HideMainWindow();
        bHandled = TRUE;
        return 0;
    }
    const int running = services_.runningDownloads ? services_.runningDownloads()
                        : downloads_              ? downloads_->RunningCount()
                                                  : 0;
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
    if (IsFullScreen()) {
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

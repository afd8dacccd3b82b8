#pragma once

#include <memory>
#include <string>

#include "library/play_history.h"
#include "mainwnd/main_wnd_services.h"
#include "media/catalogue_road.h"
#include "media/play_flow.h"
#include "online/account_session.h"
#include "online/catalogue.h"
#include "online/favourites.h"
#include "toolkit/toolkit.h"

namespace zunvo::mainwnd {

class CaptionPresenter;
class CatalogueListPresenter;
class DownloadPresenter;
class PlayPanelPresenter;
class PlaylistPresenter;
class SitePagesPresenter;
class StartupWorker;

// The client's one top-level window: caption with the page tabs, the player
// page, the film-library web page, the own-sites page and the catalogue page.
// It is the frame: it builds the layout, owns the use cases (account, play
// flow, history) and the presenters of its areas, and routes every
// notification and window message of the client to the one that owns it.
class CMainWnd : public DuiLib::WindowImplBase, public DuiLib::IListCallbackUI {
public:
    static constexpr const char* kClassName = "zazaderazud";
    // Account states by number.
    static constexpr int kLoggedOut = static_cast<int>(online::AccountState::kLoggedOut);
    static constexpr int kLoggingIn = static_cast<int>(online::AccountState::kLoggingIn);
    static constexpr int kMember = static_cast<int>(online::AccountState::kMember);
    static constexpr int kVip = static_cast<int>(online::AccountState::kVip);
    static constexpr unsigned kProgressTimer = 1;

    explicit CMainWnd(MainWndServices services = {});
    ~CMainWnd() override;

    // Operations other parts of the client call.
    void OpenSitePage(const std::string& address);
    bool RequireVip();
    // Hides the window into the tray (minimises it where no tray exists) and
    // pauses playing media.
    void HideMainWindow();
    // Sizes the window for a monitor of this width and centres it.
    void ApplyMonitorWidth(int monitorWidth);

    // The account: login, user info, VIP gate. Lives as long as the window.
    online::AccountSession& Account() { return *account_; }
    int AccountState() const { return static_cast<int>(account_->State()); }
    bool DownloadPermission() const { return account_->DownloadPermission(); }
    // For tests: the account as if the service had answered so.
    void SetAccountState(int state);
    void SetDownloadPermission(bool allowed);
    // The play flow and the history live as long as the window; the
    // presenters exist from the window's initialisation on.
    media::PlayFlow& PlayFlow() { return *playFlow_; }
    library::PlayHistory& History() { return *history_; }
    PlayPanelPresenter& PlayPanel() { return *playPanel_; }
    PlaylistPresenter& Playlist() { return *playlist_; }
    online::Catalogue& Catalogue() { return *catalogue_; }
    // The download manager, its list and the catalogue's download road.
    DownloadPresenter& Downloads() { return *downloads_; }
    bool IsFullScreen() const;
    SitePagesPresenter& SitePages() { return *sitePages_; }
    const std::string& CurrentSiteAddress() const;
    DuiLib::CControlUI* FindControl(const char* name) const;
    DuiLib::CPaintManagerUI& Manager() { return m_PaintManager; }

    // Window base overrides.
    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                  DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::LRESULT MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                   bool& bHandled) override;
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
    DuiLib::LRESULT OnClose(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                            DuiLib::BOOL& bHandled) override;
    DuiLib::LRESULT OnDestroy(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                              DuiLib::BOOL& bHandled) override;
    DuiLib::LRESULT OnNcHitTest(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                DuiLib::BOOL& bHandled) override;
    DuiLib::LRESULT OnSysCommand(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                 DuiLib::BOOL& bHandled) override;
    DuiLib::LRESULT HandleCustomMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                        DuiLib::LPARAM lParam, DuiLib::BOOL& bHandled) override;

    // Text callback of the catalogue list.
    DuiLib::LPCTSTR GetItemText(DuiLib::CControlUI* control, int item, int subItem) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "XMP.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::LRESULT ResponseDefaultKeyEvent(DuiLib::WPARAM wParam) override;

private:
    // Message map handlers.
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnClickChain(DuiLib::TNotifyUI& msg);
    void OnReturnUrl(DuiLib::TNotifyUI& msg);
    void OnFocusUrl(DuiLib::TNotifyUI& msg);
    void OnSearch(DuiLib::TNotifyUI& msg);
    void OnRandomPick(DuiLib::TNotifyUI& msg);
    void OnFavourites(DuiLib::TNotifyUI& msg);
    void OnNextPage(DuiLib::TNotifyUI& msg);
    void OnPreviousPage(DuiLib::TNotifyUI& msg);
    void OnListMenu(DuiLib::TNotifyUI& msg);
    void OnMenuPlay(DuiLib::TNotifyUI& msg);
    void OnMenuDownload(DuiLib::TNotifyUI& msg);
    void OnMenuCopy(DuiLib::TNotifyUI& msg);
    void OnMenuAddFavourite(DuiLib::TNotifyUI& msg);
    void OnMenuDeleteFavourite(DuiLib::TNotifyUI& msg);
    void OnMenuSettings(DuiLib::TNotifyUI& msg);
    void OnMenuAbout(DuiLib::TNotifyUI& msg);
    void OnMenuLogout(DuiLib::TNotifyUI& msg);
    void OnMenuHide(DuiLib::TNotifyUI& msg);
    void OnMenuQuit(DuiLib::TNotifyUI& msg);

    // Routing before the message map; false stops the notification there.
    bool RouteNotification(DuiLib::TNotifyUI& msg);
    void OnCaptionSelected(int position);
    void OnDownloadTab();
    // One click of the chain; false when the base click handling must not run.
    bool RunClickChain(DuiLib::TNotifyUI& msg);
    void OnCopyData(DuiLib::LPARAM lParam);
    void OnDropFiles(DuiLib::WPARAM drop);
    void OnTrayIcon(DuiLib::LPARAM mouseMessage);
    void ShowPlayPage();
    void SetLabelText(const char* name, const std::string& text);
    void ShowControl(const char* name, bool visible);
    void StartEngine();

    MainWndServices services_;
    DuiLib::CListUI* listSearch_ = nullptr;
    DuiLib::CEditUI* editSearch_ = nullptr;
    std::string settingsPath_;
    // Declared in this order so the start-up worker and the presenters go
    // before the use cases they use, and the play flow before the history.
    std::unique_ptr<online::AccountSession> account_;
    // The host the play flow opens with while no player was given.
    std::unique_ptr<media::PlaybackHost> noPlayer_;
    std::unique_ptr<library::PlayHistory> history_;
    std::unique_ptr<media::PlayFlow> playFlow_;
    std::unique_ptr<online::Catalogue> catalogue_;
    std::unique_ptr<online::Favourites> favourites_;
    std::unique_ptr<media::CatalogueRoad> catalogueRoad_;
    std::unique_ptr<CaptionPresenter> caption_;
    std::unique_ptr<PlayPanelPresenter> playPanel_;
    std::unique_ptr<PlaylistPresenter> playlist_;
    std::unique_ptr<CatalogueListPresenter> catalogueList_;
    std::unique_ptr<DownloadPresenter> downloads_;
    std::unique_ptr<SitePagesPresenter> sitePages_;
    std::unique_ptr<StartupWorker> startup_;
};

}  // namespace zunvo::mainwnd

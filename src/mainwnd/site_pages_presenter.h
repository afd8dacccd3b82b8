#pragma once

#include <string>

#include "mainwnd/site_navigation.h"
#include "mainwnd/startup_worker.h"
#include "toolkit/toolkit.h"

namespace zunvo::mainwnd {

class SitePagesPresenter;

// The film-library browser's event handler: it plays magnet and detail-site
// links instead of following them, opens a site's own pop-ups in place,
// suppresses the others, hides navigation errors and moves the progress bar,
// all by what DecideBeforeNavigate / DecideNewWindow say. What it hands the
// main window (WM_COPYDATA, UM_NAVIGATE) is sent just after the browser's
// event returns, never from inside it: a login window the play flow may open
// then never runs inside the web engine's callback.
class CWebBrowserEventHandlerEx : public DuiLib::CWebBrowserEventHandler {
public:
    CWebBrowserEventHandlerEx(DuiLib::HWND mainWindow, const SitePagesPresenter& pages);

    bool BeforeNavigate2(DuiLib::CControlUI* browser, DuiLib::LPCTSTR url) override;
    bool NavigateError(DuiLib::CControlUI* browser, DuiLib::LPCTSTR url, int status) override;
    void ProgressChange(DuiLib::CControlUI* browser, long progress, long progressMax) override;
    bool NewWindow3(DuiLib::CControlUI* browser, DuiLib::LPCTSTR url) override;

private:
    void HandOver(std::string text) const;
    void NavigateInPlace(std::string address) const;

    DuiLib::HWND mainWindow_;
    const SitePagesPresenter& pages_;
    // Every second magnet on the alternating site is dropped, the second one
    // of the process first.
    bool magnetToggle_ = true;
};

// The film-library page (page 1: `pianku_progress` over the web view
// `ActiveXMine`, with `btnMenu` / `btnGo` for back and forward in the
// caption) and the own-sites page's site buttons (`btnBT0`, `btnBTDB`,
// `btnWuyou`, `btnDianshi`, and `souso` with the address typed in `expURL`).
// It keeps the current site address and the current browser and progress bar
// that UM_NAVIGATE and UM_PAGEPROGRESS act on, and owns the browser's event
// handler, installed on `ActiveXMine` for as long as the presenter lives.
//
// The web engine itself starts the first time the film-library page is shown
// (the control does that); until then an address opened here is only
// remembered, and loaded then.
class SitePagesPresenter {
public:
    SitePagesPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND mainWindow,
                       SiteAddresses sites);
    ~SitePagesPresenter();
    SitePagesPresenter(const SitePagesPresenter&) = delete;
    SitePagesPresenter& operator=(const SitePagesPresenter&) = delete;

    // OpenSitePage: the film-library tab and page, the back and forward
    // buttons, and the address in the browser. An empty address shows an
    // empty page.
    void OpenSitePage(const std::string& address);
    // The start-up home page (HomeUrl): becomes the current site address and
    // the page the browser loads when it is first shown. Ignored once the user
    // has opened a site page, which then stays.
    void SetHomePage(const std::string& homeUrl);
    // A caption option at `position` (`tabPlay`, `tabLib`, `tabZi`,
    // `tabyidian`, `tabluntan`) was selected: its page comes to the front;
    // on the film-library page the back and forward buttons show and its
    // browser and progress bar are current again.
    void OnCaptionSelected(int position);
    // The clicks of the site pages: the site buttons, `souso`, `btnMenu`,
    // `btnGo`. False when `name` is none of them.
    bool OnClick(const DuiLib::CDuiString& name);
    // UM_PAGEPROGRESS.
    void OnPageProgress(DuiLib::WPARAM progress, DuiLib::LPARAM maximum);
    // UM_NAVIGATE.
    void OnNavigate(const char* address);

    const std::string& CurrentSiteAddress() const { return currentSiteAddress_; }
    const SiteAddresses& Sites() const { return sites_; }
    DuiLib::CWebBrowserUI* CurrentBrowser() const { return currentBrowser_; }

private:
    DuiLib::CWebBrowserUI* LibraryBrowser() const;
    void MakeLibraryCurrent();
    void Show(const char* name, bool visible);

    DuiLib::CPaintManagerUI& manager_;
    SiteAddresses sites_;
    CWebBrowserEventHandlerEx handler_;
    DuiLib::CWebBrowserUI* currentBrowser_ = nullptr;
    DuiLib::CProgressUI* currentProgress_ = nullptr;
    std::string currentSiteAddress_;
    bool userOpenedSite_ = false;
};

// The start-up worker's home-page step: reads HomeUrl from the settings file
// on the worker and gives it to the presenter on the UI thread. Nothing is
// loaded then: the browser loads it when the film-library page first shows.
StartupWorker::Step HomePageStep(SitePagesPresenter& pages, std::string settingsPath);

}  // namespace zunvo::mainwnd

/*
 * Connects the film-library browser to the main window. The browser's event handler asks the
 * decision functions, giving them the presenter's current site address and site list. It then lets
 * the browser continue, hands the text to the main window to play, or asks the window to navigate
 * in place; page progress goes to the window as a message and comes back to OnPageProgress. The
 * presenter switches caption tabs, opens site pages and keeps the browser and progress bar that
 * back, forward, progress and UM_NAVIGATE act on. Those two pointers are set only by
 * MakeLibraryCurrent, so before the library page is opened or selected these actions do nothing.
 */
#include "mainwnd/site_pages_presenter.h"

#include <QLoggingCategory>

#include "platform/client_messages.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"

namespace zunvo::mainwnd {

// Without a level argument, every level of this category, debug included, is enabled by default.
Q_LOGGING_CATEGORY(lcSitePages, "zunvo.mainwnd.sites")

namespace pf = zunvo::platform;

namespace {

// Only the number of names is used here: it bounds the positions OnCaptionSelected accepts.
constexpr const char* kCaptionTabs[] = {"tabPlay", "tabLib", "tabZi", "tabyidian", "tabluntan"};
// Index of the library page, both in tabCaption and in kCaptionTabs.
constexpr int kLibraryPage = 1;

}  // namespace

// ---- The browser's event handler ---------------------------------------------

CWebBrowserEventHandlerEx::CWebBrowserEventHandlerEx(DuiLib::HWND mainWindow,
                                                     const SitePagesPresenter& pages)
    : mainWindow_(mainWindow), pages_(pages) {}

// The window handle and the text are moved into the lambda. Because the call does not wait, the
// lambda owns the only copy of the text, which stays alive through the SendMessage inside it.
void CWebBrowserEventHandlerEx::HandOver(std::string text) const {
    const DuiLib::HWND window = mainWindow_;
    pf::RunOnUiThread(
        [window, text = std::move(text)] {
            // The text with its zero after it; the count leaves the zero out.
            pf::COPYDATASTRUCT data{0, static_cast<std::uint32_t>(text.size()), text.c_str()};
            pf::SendMessage(window, pf::WM_COPYDATA, 0, reinterpret_cast<pf::LPARAM>(&data));
        },
        /*wait=*/false);
}

void CWebBrowserEventHandlerEx::NavigateInPlace(std::string address) const {
    const DuiLib::HWND window = mainWindow_;
    pf::RunOnUiThread(
        [window, address = std::move(address)] {
            // The pointer refers to the lambda's string and is valid only while SendMessage runs;
            // OnNavigate uses it within that call.
            pf::SendMessage(window, pf::UM_NAVIGATE, 0,
                            reinterpret_cast<pf::LPARAM>(address.c_str()));
        },
        /*wait=*/false);
}

bool CWebBrowserEventHandlerEx::BeforeNavigate2(DuiLib::CControlUI*, DuiLib::LPCTSTR url) {
    // A null url is treated as empty text, which has no scheme and is therefore cancelled.
    const NavigationDecision decision = DecideBeforeNavigate(
        url ? url : "", pages_.CurrentSiteAddress(), pages_.Sites(), magnetToggle_);
    switch (decision.action) {
        case NavigationDecision::Action::kProceed:
            // True lets the browser follow the navigation; false stops it.
            return true;
        case NavigationDecision::Action::kPlay:
            HandOver(decision.text);
            return false;
        case NavigationDecision::Action::kCancel:
            qCDebug(lcSitePages) << "a navigation was not followed:" << url;
            return false;
    }
    // Reached only for a value outside the enum; the navigation is then blocked.
    return false;
}

bool CWebBrowserEventHandlerEx::NavigateError(DuiLib::CControlUI*, DuiLib::LPCTSTR url,
                                              int status) {
    // No error page: the browser stays as it was.
    qCInfo(lcSitePages) << "a page could not be loaded, status" << status << ":" << url;
    return true;
}

void CWebBrowserEventHandlerEx::ProgressChange(DuiLib::CControlUI*, long progress,
                                               long progressMax) {
    // Sent synchronously, as a long cast to WPARAM; OnPageProgress restores the sign.
    pf::SendMessage(mainWindow_, pf::UM_PAGEPROGRESS, static_cast<pf::WPARAM>(progress),
                    static_cast<pf::LPARAM>(progressMax));
}

bool CWebBrowserEventHandlerEx::NewWindow3(DuiLib::CControlUI*, DuiLib::LPCTSTR url) {
    const NewWindowDecision decision =
        DecideNewWindow(url ? url : "", pages_.CurrentSiteAddress(), pages_.Sites());
    switch (decision.action) {
        case NewWindowDecision::Action::kPlay:
            HandOver(decision.text);
            return false;
        case NewWindowDecision::Action::kOpenInPlace:
            NavigateInPlace(decision.text);
            return false;
        case NewWindowDecision::Action::kOpenOutside:
            // The only case that lets the browser open a window.
            return true;
        case NewWindowDecision::Action::kSuppress:
            return false;
    }
    return false;
}

// ---- The presenter ---------------------------------------------------------------

SitePagesPresenter::SitePagesPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND mainWindow,
                                       SiteAddresses sites)
    : manager_(manager), sites_(std::move(sites)), handler_(mainWindow, *this) {
    // If the control is missing at construction, no handler is attached and none of the decisions
    // run.
    if (DuiLib::CWebBrowserUI* browser = LibraryBrowser()) {
        browser->SetWebBrowserEventHandler(&handler_);
    }
}

SitePagesPresenter::~SitePagesPresenter() {
    if (DuiLib::CWebBrowserUI* browser = LibraryBrowser()) {
        // The handler is detached only while it is still this one, so a handler installed by
        // another owner is left in place.
        if (browser->GetWebBrowserEventHandler() == &handler_) {
            browser->SetWebBrowserEventHandler(nullptr);
        }
    }
}

DuiLib::CWebBrowserUI* SitePagesPresenter::LibraryBrowser() const {
    return dynamic_cast<DuiLib::CWebBrowserUI*>(manager_.FindControl("ActiveXMine"));
}

void SitePagesPresenter::Show(const char* name, bool visible) {
    if (DuiLib::CControlUI* control = manager_.FindControl(name)) {
        control->SetVisible(visible);
    }
}

void SitePagesPresenter::MakeLibraryCurrent() {
    currentBrowser_ = LibraryBrowser();
    currentProgress_ = dynamic_cast<DuiLib::CProgressUI*>(manager_.FindControl("pianku_progress"));
}

void SitePagesPresenter::OpenSitePage(const std::string& address) {
    // Set before navigating. From then on SetHomePage is ignored, so a home page that arrives late
    // from startup does not replace the site the user opened.
    userOpenedSite_ = true;
    if (auto* library = dynamic_cast<DuiLib::COptionUI*>(manager_.FindControl("tabLib"))) {
        library->Selected(true, false);
    }
    if (auto* own = dynamic_cast<DuiLib::COptionUI*>(manager_.FindControl("tabZi"))) {
        own->Selected(false, false);
    }
    Show("btnMenu", true);
    Show("btnGo", true);
    MakeLibraryCurrent();
    // The address is stored as given, not the PageAddressFor result; the decision functions match
    // pop-ups against this text.
    currentSiteAddress_ = address;
    if (currentBrowser_ != nullptr) {
        currentBrowser_->Navigate2(PageAddressFor(address).c_str());
    }
    if (auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(manager_.FindControl("tabCaption"))) {
        tabs->SelectItem(kLibraryPage);
    }
}

void SitePagesPresenter::SetHomePage(const std::string& homeUrl) {
    if (userOpenedSite_) {
        return;
    }
    currentSiteAddress_ = homeUrl;
    if (DuiLib::CWebBrowserUI* browser = LibraryBrowser()) {
        browser->Navigate2(PageAddressFor(homeUrl).c_str());
    }
}

void SitePagesPresenter::OnCaptionSelected(int position) {
    if (position < 0 || position >= static_cast<int>(std::size(kCaptionTabs))) {
        return;
    }
    if (auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(manager_.FindControl("tabCaption"))) {
        // The position is also checked against the tabs actually present, so a layout with fewer
        // pages is not indexed past its end.
        if (position < tabs->GetCount()) {
            tabs->SelectItem(position);
        }
    }
    const bool library = position == kLibraryPage;
    Show("btnMenu", library);
    Show("btnGo", library);
    if (library) {
        MakeLibraryCurrent();
    }
}

bool SitePagesPresenter::OnClick(const DuiLib::CDuiString& name) {
    if (name == "btnBT0") {
        OpenSitePage(sites_.FilmDownloadPage());
    } else if (name == "btnBTDB") {
        OpenSitePage(sites_.TorrentSearchPage());
    } else if (name == "btnWuyou") {
        OpenSitePage(sites_.TorrentPage());
    } else if (name == "btnDianshi") {
        OpenSitePage(sites_.TvPage());
    } else if (name == "souso") {
        const DuiLib::CControlUI* typed = manager_.FindControl("expURL");
        // A missing address box gives empty text, and the parser page then gets an empty v value.
        OpenSitePage(sites_.ParserPage(typed != nullptr ? typed->GetText() : std::string()));
    } else if (name == "btnMenu") {
        if (currentBrowser_ != nullptr) {
            currentBrowser_->GoBack();
        }
    } else if (name == "btnGo") {
        if (currentBrowser_ != nullptr) {
            currentBrowser_->GoForward();
        }
    } else {
        return false;
    }
    return true;
}

void SitePagesPresenter::OnPageProgress(DuiLib::WPARAM progress, DuiLib::LPARAM maximum) {
    if (currentProgress_ == nullptr) {
        return;
    }
    // A progress of -1 arrives as a large WPARAM; cast back to signed it is -1 again, so the bar
    // is reset to 0. A maximum below 1 resets it too.
    const auto value = static_cast<DuiLib::LPARAM>(progress);
    if (maximum >= 1 && value >= 0) {
        currentProgress_->SetMaxValue(static_cast<int>(maximum));
        currentProgress_->SetValue(static_cast<int>(value));
    } else {
        currentProgress_->SetValue(0);
    }
}

void SitePagesPresenter::OnNavigate(const char* address) {
    // The address points into NavigateInPlace's string, which is alive only until the sending call
    // returns; Navigate2 runs before that.
    if (currentBrowser_ != nullptr && address != nullptr) {
        currentBrowser_->Navigate2(address);
    }
}

StartupWorker::Step HomePageStep(SitePagesPresenter& pages, std::string settingsPath) {
    // The presenter is reached only inside the UI call, which is dropped once
    // the window (and with it the presenter) is gone.
    return [&pages, settingsPath = std::move(settingsPath)](const StartupUi& ui) {
        // Only the reading of the setting runs in the step itself; SetHomePage goes through
        // ui.Run, with the home address captured by copy.
        const std::string home = pf::ReadSetting(pf::settings::HomeUrl, settingsPath);
        ui.Run([&pages, home] { pages.SetHomePage(home); });
    };
}

}  // namespace zunvo::mainwnd

// Notification routing, the message map, the click chain and the window
// messages of the main window.
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "mainwnd/caption_presenter.h"
#include "mainwnd/catalogue_list_presenter.h"
#include "mainwnd/download_presenter.h"
#include "mainwnd/main_wnd.h"
#include "mainwnd/play_panel_presenter.h"
#include "mainwnd/playlist_presenter.h"
#include "mainwnd/site_pages_presenter.h"
#include "platform/client_messages.h"
#include "platform/settings.h"
#include "windows/about_wnd.h"
#include "windows/add_wnd.h"
#include "windows/config_wnd.h"
#include "windows/menu_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

Q_DECLARE_LOGGING_CATEGORY(lcMainWnd)

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

namespace {

// Caption tab names in the order of their positions: a tab's index here is the number
// OnCaptionSelected receives, so "tabPlay" must stay first for ShowPlayPage, and reordering shifts
// every page.
constexpr const char* kCaptionTabs[] = {"tabPlay", "tabLib", "tabZi", "tabyidian", "tabluntan"};
// Returned for every WM_POWERBROADCAST once the window is initialised, whatever event the
// broadcast reports.
constexpr DuiLib::LRESULT kBroadcastQueryDeny = 0x424D5144;
// Passed as the file index, this makes DragQueryFileA return the number of dropped files instead
// of copying a name.
constexpr DuiLib::UINT kDropFileCount = 0xFFFFFFFFu;

// The text a message carries in wParam or lParam, empty for none.
std::string TextParameter(std::uintptr_t value) {
    // The value must be zero or the address of zero-terminated text that stays valid for this
    // call; the text is copied, so the result outlives the message that carried it.
    const char* text = reinterpret_cast<const char*>(value);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// Routes DuiLib notifications to handlers by notification type and, for entries that name a
// control, only when the sender has that name. "config" and "menu_account_setting" both open the
// settings, "about" and "menu_about" both open the about window, and the search runs both on
// Return in the search box and on its button.
DUI_BEGIN_MESSAGE_MAP(CMainWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE("click", OnClickChain)
DUI_ON_MSGTYPE_CTRNAME("return", "editURL", OnReturnUrl)
DUI_ON_MSGTYPE_CTRNAME("setfocus", "editURL", OnFocusUrl)
DUI_ON_MSGTYPE_CTRNAME("return", "edit_search", OnSearch)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_search", OnSearch)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_suibian", OnRandomPick)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_shoucang", OnFavourites)
DUI_ON_MSGTYPE_CTRNAME("click", "nextBtn", OnNextPage)
DUI_ON_MSGTYPE_CTRNAME("click", "preBtn", OnPreviousPage)
DUI_ON_MSGTYPE_CTRNAME("menu", "list_search", OnListMenu)
DUI_ON_MSGTYPE("menu_play", OnMenuPlay)
DUI_ON_MSGTYPE("menu_down", OnMenuDownload)
DUI_ON_MSGTYPE("menu_copy", OnMenuCopy)
DUI_ON_MSGTYPE("menu_shoucang", OnMenuAddFavourite)
DUI_ON_MSGTYPE("menu_delete_shoucang", OnMenuDeleteFavourite)
DUI_ON_MSGTYPE("menu_account_setting", OnMenuSettings)
DUI_ON_MSGTYPE("config", OnMenuSettings)
DUI_ON_MSGTYPE("menu_about", OnMenuAbout)
DUI_ON_MSGTYPE("about", OnMenuAbout)
DUI_ON_MSGTYPE("menu_logout", OnMenuLogout)
DUI_ON_MSGTYPE("hihe", OnMenuHide)
DUI_ON_MSGTYPE("quit", OnMenuQuit)
DUI_END_MESSAGE_MAP()

// ---- Helpers -----------------------------------------------------------------

void CMainWnd::ShowControl(const char* name, bool visible) {
    // A name the layout lacks is ignored, so callers need not check whether the control exists.
    if (DuiLib::CControlUI* control = FindControl(name)) {
        control->SetVisible(visible);
    }
}

// Same rule as ShowControl: with no control by that name, nothing changes.
void CMainWnd::SetLabelText(const char* name, const std::string& text) {
    if (DuiLib::CControlUI* control = FindControl(name)) {
        control->SetText(text.c_str());
    }
}

// ---- Notifications -----------------------------------------------------------

void CMainWnd::Notify(DuiLib::TNotifyUI& msg) {
    // RouteNotification decides first; when it returns false the notification is consumed and the
    // base class never sees it. A click on "tabluntan", for example, only runs OnDownloadTab.
    if (!RouteNotification(msg)) {
        return;
    }
    DuiLib::WindowImplBase::Notify(msg);
}

// Handles the notifications that need more than a message-map entry and returns whether base
// handling should still follow: true for everything except the "tabluntan" click.
bool CMainWnd::RouteNotification(DuiLib::TNotifyUI& msg) {
    if (msg.sType == "itemactivate") {
        // The playlist gets the activation first; when it reports that the sender is not its own,
        // the activation is taken as a catalogue row and that row is played.
        if (!playlist_->OnItemActivate(msg.pSender)) {
            catalogueList_->PlayCatalogueItem();
        }
        return true;
    }
    if (msg.sType == "selectchanged" && msg.pSender != nullptr) {
        const DuiLib::CDuiString name = msg.pSender->GetName();
        // The bound 5 matches the entries of kCaptionTabs. A sender named "tabZi" selects position
        // 2, and a name outside the list changes nothing while still returning true.
        for (int i = 0; i < 5; ++i) {
            if (name == kCaptionTabs[i]) {
                OnCaptionSelected(i);
                break;
            }
        }
        return true;
    }
    if (msg.sType == "click" && msg.pSender != nullptr && msg.pSender->GetName() == "tabluntan") {
        OnDownloadTab();
        return false;
    }
    return true;
}

void CMainWnd::OnCaptionSelected(int position) {
    sitePages_->OnCaptionSelected(position);
}

void CMainWnd::OnDownloadTab() {
    downloads_->OnDownloadTab();
}

bool CMainWnd::RequireVip() {
    return caption_->RequireVip();
}

// ---- Message map handlers ------------------------------------------------------

void CMainWnd::OnClickChain(DuiLib::TNotifyUI& msg) {
    // Base OnClick runs only when the chain returns true; the branches that return false
    // (recharge, open without login, refresh with no address) end the click here.
    if (RunClickChain(msg)) {
        DuiLib::WindowImplBase::OnClick(msg);
    }
}

void CMainWnd::OnClick(DuiLib::TNotifyUI& msg) {
    // Clicks that reach this override go through the same chain; OnClickChain calls the base
    // OnClick by its qualified name, so this cannot recurse.
    OnClickChain(msg);
}

bool CMainWnd::RunClickChain(DuiLib::TNotifyUI& msg) {
    // Without a sender there is no name to match, so only the base handling runs.
    if (msg.pSender == nullptr) {
        return true;
    }
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == "btnPlaylistShow") {
        playPanel_->ShowPlaylist(true);
    } else if (name == "btnPlaylistHide") {
        playPanel_->ShowPlaylist(false);
    } else if (name == "btConfig") {
        const DuiLib::RECT pos = msg.pSender->GetPos();
        // Centres a 168-pixel span under the button, one pixel below it: a button at left 500 that
        // is 40 wide gives x = 500 - (168 - 40) / 2 = 436. The point is then converted from client
        // to screen coordinates.
        DuiLib::POINT at{pos.left - (168 - msg.pSender->GetWidth()) / 2, pos.bottom + 1};
        DuiLib::ClientToScreen(GetHWND(), &at);
        // The menu is deleted here only when ShowAt fails; after a successful show this code keeps
        // no pointer to it.
        auto* menu = new windows::CMenuWnd();
        if (!menu->ShowAt("menu_user.xml", msg.pSender, at.x, at.y)) {
            delete menu;
        }
    } else if (name == "btnLogin") {
        caption_->OnLoginClicked();
    } else if (name == "btnChongzhi") {
        caption_->OnRechargeClicked();
        // Returning false keeps the base OnClick from running after the recharge handling.
        return false;
    } else if (name == "btnBT0" || name == "btnBTDB" || name == "btnWuyou" ||
               name == "btnDianshi" || name == "souso") {
        sitePages_->OnClick(name);
    } else if (name == "btnZi") {
        playlist_->OnBookmarkClicked(msg.pSender);
    } else if (name == "btnPrevious" || name == "btnNext") {
        // In the layout, without an action.
    } else if (name == "btnPlay" || name == "btnPause") {
        playPanel_->TogglePlayPause();
    } else if (name == "btnStop") {
        playPanel_->StopPlayback();
    } else if (name == "btnOpen" || name == "btnOpenMini") {
        // Opening media needs a logged-in account; otherwise the login window is shown and the
        // click ends without the base handling.
        if (!account_->IsLoggedIn()) {
            caption_->ShowLoginWindow();
            return false;
        }
        playPanel_->OpenMediaDialog();
    } else if (name == "btnOpenZIMU") {
        playPanel_->OpenSubtitleDialog();
    } else if (name == "btnRefresh") {
        DuiLib::CControlUI* edit = FindControl("editURL");
        const DuiLib::CDuiString text = edit ? edit->GetText() : DuiLib::CDuiString();
        // An empty address box, or one still holding the placeholder text, submits nothing and
        // ends the click.
        if (text.empty() || text == media::kAddressPlaceholder) {
            return false;
        }
        // Marks the submission as coming from the button, where OnReturnUrl marks it as coming
        // from the Return key.
        playPanel_->SubmitAddress(media::PlayFlow::Submit::kButton);
    } else if (name == "btnScreenFull") {
        playPanel_->SetFullScreen(true);
    } else if (name == "btnScreenNormal") {
        playPanel_->SetFullScreen(false);
    } else if (name == "btnVolume") {
        playPanel_->Mute();
    } else if (name == "btnVolumeZero") {
        playPanel_->Unmute();
    } else if (name == "btnMenu" || name == "btnGo") {
        sitePages_->OnClick(name);
    } else if (name == "Add") {
        windows::CAddWnd::ShowAdd(GetHWND());
    } else if (name == "Delete") {
        playlist_->DeleteLastBookmark();
    } else if (name == "btnDelete") {
        playlist_->ClearPlayHistory();
    } else if (name == "btnClear") {
        playlist_->DeletePlayRecord();
    }
    return true;
}

void CMainWnd::OnReturnUrl(DuiLib::TNotifyUI&) {
    playPanel_->SubmitAddress(media::PlayFlow::Submit::kReturnKey);
}

// The whole notification is passed on so the play panel can tell focus given by the user from
// focus set by code.
void CMainWnd::OnFocusUrl(DuiLib::TNotifyUI& msg) {
    playPanel_->OnAddressFocused(msg);
}

void CMainWnd::OnSearch(DuiLib::TNotifyUI&) {
    catalogueList_->SearchCatalogue();
}

void CMainWnd::OnRandomPick(DuiLib::TNotifyUI&) {
    catalogueList_->RandomPick();
}

void CMainWnd::OnFavourites(DuiLib::TNotifyUI&) {
    catalogueList_->ListFavourites();
}

void CMainWnd::OnNextPage(DuiLib::TNotifyUI&) {
    catalogueList_->NextPage();
}

void CMainWnd::OnPreviousPage(DuiLib::TNotifyUI&) {
    catalogueList_->PreviousPage();
}

void CMainWnd::OnListMenu(DuiLib::TNotifyUI& msg) {
    catalogueList_->ShowRowMenu(msg);
}

void CMainWnd::OnMenuPlay(DuiLib::TNotifyUI&) {
    catalogueList_->PlayCatalogueItem();
}
void CMainWnd::OnMenuDownload(DuiLib::TNotifyUI&) {
    // Downloads whichever row the catalogue list reports as selected at the moment the menu item
    // fires.
    downloads_->DownloadCatalogueItem(catalogueList_->SelectedRow());
}
void CMainWnd::OnMenuCopy(DuiLib::TNotifyUI&) {
    catalogueList_->CopyMagnetLink();
}
void CMainWnd::OnMenuAddFavourite(DuiLib::TNotifyUI&) {
    catalogueList_->AddFavourite();
}
void CMainWnd::OnMenuDeleteFavourite(DuiLib::TNotifyUI&) {
    catalogueList_->DeleteFavourite();
}
void CMainWnd::OnMenuSettings(DuiLib::TNotifyUI&) {
    windows::CConfigWnd::ShowConfig(GetHWND());
}
void CMainWnd::OnMenuAbout(DuiLib::TNotifyUI&) {
    windows::CAboutWnd::ShowAbout(GetHWND());
}

void CMainWnd::OnMenuLogout(DuiLib::TNotifyUI&) {
    caption_->OnLogout();
}

void CMainWnd::OnMenuHide(DuiLib::TNotifyUI&) {
    HideMainWindow();
}

void CMainWnd::OnMenuQuit(DuiLib::TNotifyUI&) {
    // Posts a quit message with exit code 0; the window itself is not closed here.
    pf::PostQuitMessage(0);
}

DuiLib::LPCTSTR CMainWnd::GetItemText(DuiLib::CControlUI* control, int item, int subItem) {
    // Answers list cells with their text; before the catalogue presenter exists it answers an
    // empty string.
    return catalogueList_ ? catalogueList_->GetItemText(control, item, subItem) : "";
}

// ---- Window messages -----------------------------------------------------------

void CMainWnd::OnCopyData(DuiLib::LPARAM lParam) {
    // The lParam of WM_COPYDATA points at the sender's data block; a missing block, or a block
    // without data, is ignored.
    const auto* data = reinterpret_cast<const pf::COPYDATASTRUCT*>(lParam);
    if (data == nullptr || data->lpData == nullptr) {
        return;
    }
    // The text ends at its terminating zero or at the byte count, whichever
    // comes first; nothing beyond the count is read.
    const char* bytes = static_cast<const char*>(data->lpData);
    std::string text(bytes, strnlen(bytes, data->cbData));
    // Played once the sender has its answer: playing may open the login
    // window, whose modal loop would otherwise keep a second started process
    // waiting until it gives up.
    QWidget* widget = GetWidget();
    // With no widget there is nothing to queue the deferred call on, so the text is played at
    // once, inside the message.
    if (widget == nullptr) {
        playFlow_->PlayHandedOver(text);
        return;
    }
    // The text is moved into the lambda so it lives past this message; with the widget as context,
    // Qt drops the queued call if the widget is destroyed first.
    QTimer::singleShot(0, widget,
                       [this, text = std::move(text)] { playFlow_->PlayHandedOver(text); });
}

void CMainWnd::ShowPlayPage() {
    // Selects the play tab option, then calls OnCaptionSelected(0) directly, since 0 is the
    // position of "tabPlay" in kCaptionTabs.
    if (auto* tab = dynamic_cast<DuiLib::COptionUI*>(FindControl("tabPlay"))) {
        tab->Selected(true, false);
    }
    OnCaptionSelected(0);
}

void CMainWnd::OnDropFiles(DuiLib::WPARAM wParam) {
    // Each name whole, however long: a path cut to a fixed buffer would name
    // another file, or none.
    const auto drop = static_cast<DuiLib::HDROP>(wParam);
    // wParam holds the drop handle. A count of zero leaves the list empty, and the play flow is
    // still called with it.
    const DuiLib::UINT count = DuiLib::DragQueryFileA(drop, kDropFileCount, nullptr, 0);
    std::vector<std::string> files;
    for (DuiLib::UINT i = 0; i < count; ++i) {
        // Asked with no buffer, DragQueryFileA returns the name's length without its terminator,
        // so one extra byte is allocated. The copying call returns the characters it wrote, and
        // the resize drops the terminator's slot: a 12-character path gets a 13-byte buffer and
        // ends as a 12-character string.
        std::string name(DuiLib::DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
        name.resize(
            DuiLib::DragQueryFileA(drop, i, name.data(), static_cast<DuiLib::UINT>(name.size())));
        files.push_back(std::move(name));
    }
    playFlow_->PlayDroppedFiles(files);
    // DragFinish releases the drop handle only after the play flow has the names, which are
    // already copied into strings.
    DuiLib::DragFinish(drop);
}

// mouseMessage is the mouse message reported for the tray icon; messages other than the two button
// presses are ignored.
void CMainWnd::OnTrayIcon(DuiLib::LPARAM mouseMessage) {
    if (mouseMessage == pf::WM_LBUTTONDOWN) {
        // A left button press brings the window back in front and shows the maximise button rather
        // than the restore button.
        ShowWindow(true, true);
        DuiLib::SetForegroundWindow(GetHWND());
        ShowControl("maxbtn", true);
        ShowControl("restorebtn", false);
    } else if (mouseMessage == pf::WM_RBUTTONDOWN) {
        DuiLib::POINT cursor;
        DuiLib::GetCursorPos(&cursor);
        auto* menu = new windows::CMenuWnd();
        // The tray menu uses btConfig as its anchor control and appears at the cursor. On success
        // it is made topmost and moved 94 pixels up, keeping its size.
        if (!menu->ShowAt("menu.xml", FindControl("btConfig"), cursor.x, cursor.y)) {
            delete menu;
            return;
        }
        DuiLib::SetWindowPos(menu->GetHWND(), DuiLib::HWND_TOPMOST, cursor.x, cursor.y - 94, 0, 0,
                             DuiLib::SWP_NOSIZE);
    }
}

DuiLib::LRESULT CMainWnd::HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                        DuiLib::LPARAM lParam) {
    // The base class handles every message first. Its result is returned for messages that are not
    // consumed below, and also after some that are acted on.
    const DuiLib::LRESULT base = DuiLib::WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    if (!playPanel_) {
        return base;  // before the window's initialisation: nothing to route to yet
    }
    switch (uMsg) {
        // Consumed messages answer 0 or 1 as each case shows, and that value goes back to senders
        // that wait for a result.
        case pf::WM_COPYDATA:
            OnCopyData(lParam);
            return 0;
        case pf::WM_GETMINMAXINFO:
            playPanel_->OnGetMinMaxInfo(reinterpret_cast<DuiLib::MINMAXINFO*>(lParam));
            return 0;
        case pf::WM_DISPLAYCHANGE:
            // The low word of lParam carries the display's new horizontal resolution.
            ApplyMonitorWidth(DuiLib::LOWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case pf::WM_MOUSEMOVE:
            playPanel_->OnMouseMove();
            return base;
        case pf::WM_POWERBROADCAST:
            return kBroadcastQueryDeny;
        case pf::WM_DROPFILES:
            OnDropFiles(wParam);
            return 0;
        // wParam carries the buffering percentage shown in the time label.
        case pf::UM_BUFFERING:
            playPanel_->OnBuffering(static_cast<int>(wParam));
            return 1;
        case pf::UM_TRYOTHERLINK:
            playFlow_->ShowStatus(media::PlayStatus::kTryOtherLink);
            return 1;
        case pf::UM_MEDIAOPENED:
            playPanel_->OnMediaOpened();
            return 1;
        case pf::UM_PARSINGTORRENT:
            playFlow_->ShowStatus(media::PlayStatus::kParsingTorrent);
            return 0;
        case pf::UM_NETWORKERROR:
            playFlow_->ShowStatus(media::PlayStatus::kNetworkError);
            return 0;
        case pf::UM_RESOLVEFAILED:
            playFlow_->ShowStatus(media::PlayStatus::kResolveFailed);
            return 0;
        case pf::UM_RESOLVINGMAGNET:
            playFlow_->ShowStatus(media::PlayStatus::kResolvingMagnet);
            return 0;
        case pf::UM_RESOLVED:
            // wParam points at zero-terminated text, which TextParameter copies, and lParam
            // carries a number; the result of RecordResolved is returned to the sender.
            return playFlow_->RecordResolved(TextParameter(wParam), static_cast<int>(lParam));
        case pf::UM_TORRENTFAILED:
            playFlow_->ShowStatus(media::PlayStatus::kTorrentFailed);
            return 0;
        case pf::UM_PAGEPROGRESS:
            sitePages_->OnPageProgress(wParam, lParam);
            return 0;
        case pf::UM_NAVIGATE:
            // The address text is handed on without a copy, so it must stay valid while OnNavigate
            // runs.
            sitePages_->OnNavigate(reinterpret_cast<const char*>(lParam));
            return 0;
        case pf::UM_TOGGLEFULLSCREEN:
            // Toggles from the panel's own flag, so repeating the message alternates between full
            // screen and normal.
            playPanel_->SetFullScreen(!playPanel_->IsFullScreen());
            return base;
        case pf::UM_PLAYBACKENDED:
            playPanel_->StopPlayback();
            return 0;
        case pf::UM_RELOADHOME:
            // The home address is read from the settings each time, so a changed setting applies
            // on the next reload.
            OpenSitePage(pf::ReadSetting(keys::HomeUrl));
            return base;
        case pf::UM_ADDBOOKMARK:
            // Both parameters are optional text pointers; zero gives an empty string.
            playlist_->AddBookmark(TextParameter(wParam), TextParameter(lParam));
            return base;
        case pf::UM_SHOWMAIN:
            ShowWindow(true, true);
            return base;
        case pf::UM_TRAYICON:
            OnTrayIcon(lParam);
            return base;
        case pf::UM_LOGINACCEPTED:
            account_->OnLoginAccepted();
            return base;
        default:
            return base;
    }
}

DuiLib::LRESULT CMainWnd::HandleCustomMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                              DuiLib::LPARAM lParam, DuiLib::BOOL& bHandled) {
    // Every WM_TIMER, whatever its timer id, refreshes the playback progress before the base class
    // sees it.
    if (uMsg == pf::WM_TIMER && playPanel_) {
        playPanel_->UpdateProgress();
    }
    return DuiLib::WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

DuiLib::LRESULT CMainWnd::MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                         DuiLib::LPARAM lParam, bool& bHandled) {
    // The base result is dropped: this handler always answers 0 and leaves bHandled as the base
    // set it.
    const DuiLib::LRESULT base =
        DuiLib::WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
    (void)base;
    // Key presses reach the play panel after the base class has handled them.
    if (uMsg == pf::WM_KEYDOWN && playPanel_) {
        playPanel_->OnKey(wParam);
    }
    return 0;
}

}  // namespace zunvo::mainwnd

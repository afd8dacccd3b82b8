// Notification routing, the message map, the click chain and the window
// messages of the main window.
#include <QLoggingCategory>
#include <cstring>

#include "mainwnd/caption_presenter.h"
#include "mainwnd/main_wnd.h"
#include "platform/client_messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/settings_keys.h"
#include "windows/menu_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

Q_DECLARE_LOGGING_CATEGORY(lcMainWnd)

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

namespace {

constexpr const char* kCaptionTabs[] = {"tabPlay", "tabLib", "tabZi", "tabyidian", "tabluntan"};
constexpr DuiLib::LRESULT kBroadcastQueryDeny = 0x424D5144;

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CMainWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE("click", OnClickChain)
DUI_ON_MSGTYPE_CTRNAME("return", "editURL", OnReturnUrl)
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
    if (DuiLib::CControlUI* control = FindControl(name)) {
        control->SetVisible(visible);
    }
}

void CMainWnd::SetLabelText(const char* name, const std::string& text) {
    if (DuiLib::CControlUI* control = FindControl(name)) {
        control->SetText(text.c_str());
    }
}

void CMainWnd::SetVideoNameText(const char* text) {
    if (videoName_ != nullptr) {
        videoName_->SetText(text);
    }
}

// ---- Notifications -----------------------------------------------------------

void CMainWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (!RouteNotification(msg)) {
        return;
    }
    DuiLib::WindowImplBase::Notify(msg);
}

bool CMainWnd::RouteNotification(DuiLib::TNotifyUI& msg) {
    if (msg.sType == "itemactivate") {
        const int row = (treePlaylist_ != nullptr && msg.pSender != nullptr)
                            ? treePlaylist_->GetItemIndex(msg.pSender)
                            : -1;
        if (row >= 0 && msg.pSender->GetTag() == 1) {
            // PlayHistoryItem: the play flow plays the history entry row - 1.
            playingFromPlaylist_ = true;
            NotYetAvailable("playing a history entry (play flow)");
        } else {
            NotYetAvailable("playing a catalogue entry (catalogue road)");
        }
        return true;
    }
    if (msg.sType == "selectchanged" && msg.pSender != nullptr) {
        const DuiLib::CDuiString name = msg.pSender->GetName();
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
    if (auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(FindControl("tabCaption"))) {
        if (position < tabs->GetCount()) {
            tabs->SelectItem(position);
        }
    }
    const bool library = position == 1;
    ShowControl("btnMenu", library);
    ShowControl("btnGo", library);
    if (library) {
        currentBrowser_ = dynamic_cast<DuiLib::CWebBrowserUI*>(FindControl("ActiveXMine"));
        currentProgress_ = dynamic_cast<DuiLib::CProgressUI*>(FindControl("pianku_progress"));
    }
}

void CMainWnd::OnDownloadTab() {
    if (!RequireVip()) {
        return;
    }
    if (!account_->DownloadPermission()) {
        windows::ShowMessageBox(GetHWND(), "哎呀,下载功能暂停开放哦", 0, "确定", "取消");
        return;
    }
    NotYetAvailable("the download manager window");
}

bool CMainWnd::RequireVip() {
    return caption_->RequireVip();
}

// ---- Message map handlers ------------------------------------------------------

void CMainWnd::OnClickChain(DuiLib::TNotifyUI& msg) {
    if (RunClickChain(msg)) {
        DuiLib::WindowImplBase::OnClick(msg);
    }
}

void CMainWnd::OnClick(DuiLib::TNotifyUI& msg) {
    OnClickChain(msg);
}

bool CMainWnd::RunClickChain(DuiLib::TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return true;
    }
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == "btnPlaylistShow") {
        ShowPlaylist(true);
    } else if (name == "btnPlaylistHide") {
        ShowPlaylist(false);
    } else if (name == "btConfig") {
        const DuiLib::RECT pos = msg.pSender->GetPos();
        DuiLib::POINT at{pos.left - (168 - msg.pSender->GetWidth()) / 2, pos.bottom + 1};
        DuiLib::ClientToScreen(GetHWND(), &at);
        auto* menu = new windows::CMenuWnd();
        if (!menu->ShowAt("menu_user.xml", msg.pSender, at.x, at.y)) {
            delete menu;
        }
    } else if (name == "btnLogin") {
        caption_->OnLoginClicked();
    } else if (name == "btnChongzhi") {
        caption_->OnRechargeClicked();
        return false;
    } else if (name == "btnBT0" || name == "btnBTDB" || name == "btnWuyou" ||
               name == "btnDianshi" || name == "souso" || name == "btnZi") {
        NotYetAvailable("the site shortcuts and bookmarks (site pages)");
    } else if (name == "btnPrevious" || name == "btnNext") {
        // In the layout, without an action.
    } else if (name == "btnPlay" || name == "btnPause") {
        TogglePlayPause();
    } else if (name == "btnStop") {
        StopPlayback();
    } else if (name == "btnOpen" || name == "btnOpenMini") {
        if (account_->State() == online::AccountState::kLoggedOut) {
            caption_->ShowLoginWindow();
            return false;
        }
        playingFromPlaylist_ = false;
        NotYetAvailable("the open-file dialog");
    } else if (name == "btnOpenZIMU") {
        NotYetAvailable("the subtitle dialog");
    } else if (name == "btnRefresh") {
        DuiLib::CControlUI* edit = FindControl("editURL");
        const DuiLib::CDuiString text = edit ? edit->GetText() : DuiLib::CDuiString();
        if (text.empty() || text == "请输入磁力链接") {
            return false;
        }
        SetLabelText("labelPlayTime", "00:00:00/00:00:00");
        SetVideoNameText("");
        PlayAddress(text);
    } else if (name == "btnScreenFull") {
        SetFullScreen(true);
    } else if (name == "btnScreenNormal") {
        SetFullScreen(false);
    } else if (name == "btnVolume") {
        if (services_.player != nullptr) {
            services_.player->SetVolume(0);
        }
        ShowControl("btnVolumeZero", true);
        ShowControl("btnVolume", false);
    } else if (name == "btnVolumeZero") {
        auto* volume = dynamic_cast<DuiLib::CSliderUI*>(FindControl("sliderVol"));
        if (services_.player != nullptr && volume != nullptr) {
            services_.player->SetVolume(volume->GetValue());
        }
        ShowControl("btnVolume", true);
        ShowControl("btnVolumeZero", false);
    } else if (name == "btnMenu") {
        if (currentBrowser_ != nullptr) {
            currentBrowser_->GoBack();
        }
    } else if (name == "btnGo") {
        if (currentBrowser_ != nullptr) {
            currentBrowser_->GoForward();
        }
    } else if (name == "Add") {
        NotYetAvailable("the add-bookmark window");
    } else if (name == "Delete") {
        NotYetAvailable("deleting the last bookmark (history store)");
    } else if (name == "btnDelete") {
        if (windows::ShowMessageBox(GetHWND(), "你真的要清空列表吗", 1, "确定", "取消") == 1) {
            NotYetAvailable("clearing the play history (history store)");
        }
    } else if (name == "btnClear") {
        if (!RequireVip()) {
            return false;
        }
        NotYetAvailable("deleting a play record (history store)");
    }
    return true;
}

void CMainWnd::OnReturnUrl(DuiLib::TNotifyUI&) {
    playingFromPlaylist_ = false;
    NotYetAvailable("submitting the address row (play flow)");
}

void CMainWnd::OnSearch(DuiLib::TNotifyUI&) {
    favouritesView_ = false;
    NotYetAvailable("the catalogue search");
}

void CMainWnd::OnRandomPick(DuiLib::TNotifyUI&) {
    favouritesView_ = false;
    NotYetAvailable("the catalogue random pick");
}

void CMainWnd::OnFavourites(DuiLib::TNotifyUI&) {
    NotYetAvailable("the cloud favourites");
}

void CMainWnd::OnNextPage(DuiLib::TNotifyUI&) {
    if (RequireVip()) {
        NotYetAvailable("catalogue paging");
    }
}

void CMainWnd::OnPreviousPage(DuiLib::TNotifyUI&) {
    if (RequireVip()) {
        NotYetAvailable("catalogue paging");
    }
}

void CMainWnd::OnListMenu(DuiLib::TNotifyUI& msg) {
    if (listSearch_ == nullptr || listSearch_->GetCurSel() < 0) {
        return;
    }
    DuiLib::POINT at = msg.ptMouse;
    DuiLib::ClientToScreen(GetHWND(), &at);
    auto* menu = new windows::CMenuWnd();
    const char* layout = favouritesView_ ? "menu_shoucang.xml" : "menu_license.xml";
    if (!menu->ShowAt(layout, msg.pSender, at.x, at.y)) {
        delete menu;
    }
}

void CMainWnd::OnMenuPlay(DuiLib::TNotifyUI&) {
    NotYetAvailable("playing a catalogue entry");
}
void CMainWnd::OnMenuDownload(DuiLib::TNotifyUI&) {
    NotYetAvailable("downloading a catalogue entry");
}
void CMainWnd::OnMenuCopy(DuiLib::TNotifyUI&) {
    NotYetAvailable("copying the magnet link");
}
void CMainWnd::OnMenuAddFavourite(DuiLib::TNotifyUI&) {
    NotYetAvailable("adding a cloud favourite");
}
void CMainWnd::OnMenuDeleteFavourite(DuiLib::TNotifyUI&) {
    NotYetAvailable("deleting a cloud favourite");
}
void CMainWnd::OnMenuSettings(DuiLib::TNotifyUI&) {
    NotYetAvailable("the settings window");
}
void CMainWnd::OnMenuAbout(DuiLib::TNotifyUI&) {
    NotYetAvailable("the about window");
}

void CMainWnd::OnMenuLogout(DuiLib::TNotifyUI&) {
    caption_->OnLogout();
}

void CMainWnd::OnMenuHide(DuiLib::TNotifyUI&) {
    HideMainWindow();
}

void CMainWnd::OnMenuQuit(DuiLib::TNotifyUI&) {
    pf::PostQuitMessage(0);
}

DuiLib::LPCTSTR CMainWnd::GetItemText(DuiLib::CControlUI*, int, int) {
    return "";
}

// ---- Window messages -----------------------------------------------------------

void CMainWnd::PlayAddress(const std::string& address) {
    if (services_.playAddress) {
        services_.playAddress(address);
    } else {
        NotYetAvailable("playing a link or path (play flow)");
    }
}

void CMainWnd::OnCopyData(DuiLib::LPARAM lParam) {
    const auto* data = reinterpret_cast<const pf::COPYDATASTRUCT*>(lParam);
    if (data == nullptr || data->lpData == nullptr) {
        return;
    }
    // The text ends at its terminating zero or at the byte count, whichever
    // comes first; nothing beyond the count is read.
    const char* bytes = static_cast<const char*>(data->lpData);
    const std::string text(bytes, strnlen(bytes, data->cbData));
    playingFromPlaylist_ = false;
    PlayAddress(text);
    if (auto* tab = dynamic_cast<DuiLib::COptionUI*>(FindControl("tabPlay"))) {
        tab->Selected(true, false);
    }
    OnCaptionSelected(0);
}

void CMainWnd::OnTrayIcon(DuiLib::LPARAM mouseMessage) {
    if (mouseMessage == pf::WM_LBUTTONDOWN) {
        ShowWindow(true, true);
        DuiLib::SetForegroundWindow(GetHWND());
        ShowControl("maxbtn", true);
        ShowControl("restorebtn", false);
    } else if (mouseMessage == pf::WM_RBUTTONDOWN) {
        DuiLib::POINT cursor;
        DuiLib::GetCursorPos(&cursor);
        auto* menu = new windows::CMenuWnd();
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
    const DuiLib::LRESULT base = DuiLib::WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    switch (uMsg) {
        case pf::WM_COPYDATA:
            OnCopyData(lParam);
            return 0;
        case pf::WM_GETMINMAXINFO:
            if (fullScreen_) {
                if (auto* info = reinterpret_cast<DuiLib::MINMAXINFO*>(lParam)) {
                    const int fx = DuiLib::GetSystemMetrics(DuiLib::SM_CXDLGFRAME) +
                                   DuiLib::GetSystemMetrics(DuiLib::SM_CXBORDER);
                    const int fy = DuiLib::GetSystemMetrics(DuiLib::SM_CYDLGFRAME) +
                                   DuiLib::GetSystemMetrics(DuiLib::SM_CYBORDER);
                    info->ptMaxTrackSize.x = DuiLib::GetSystemMetrics(DuiLib::SM_CXSCREEN) + 2 * fx;
                    info->ptMaxTrackSize.y = DuiLib::GetSystemMetrics(DuiLib::SM_CYSCREEN) + 2 * fy;
                }
            }
            return 0;
        case pf::WM_DISPLAYCHANGE:
            ApplyMonitorWidth(DuiLib::LOWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case pf::WM_MOUSEMOVE:
            if (fullScreen_) {
                DuiLib::POINT cursor;
                DuiLib::RECT window;
                DuiLib::GetCursorPos(&cursor);
                DuiLib::GetWindowRect(GetHWND(), &window);
                ShowControl("ctnPlayWnd", window.bottom - cursor.y < 100);
            }
            return base;
        case pf::WM_POWERBROADCAST:
            return kBroadcastQueryDeny;
        case pf::WM_DROPFILES:
            playingFromPlaylist_ = false;
            NotYetAvailable("playing dropped files (play flow)");
            return 0;
        case pf::UM_BUFFERING: {
            char text[64];
            std::snprintf(text, sizeof text, "正在缓冲:%d%%", static_cast<int>(wParam));
            if (labelPlayTime_ != nullptr) {
                labelPlayTime_->SetText(text);
            }
            return 1;
        }
        case pf::UM_TRYOTHERLINK:
            SetVideoNameText("换一个磁力或许可以哦");
            return 1;
        case pf::UM_MEDIAOPENED:
            if (labelPlayTime_ != nullptr) {
                labelPlayTime_->SetText("00:00:00/00:00:00");
            }
            ShowVideoArea(true);
            SetPlayButtons(false);
            ShowControl("btnOpenZIMU", true);
            return 1;
        case pf::UM_PARSINGTORRENT:
            SetVideoNameText("正在解析种子...");
            return 0;
        case pf::UM_NETWORKERROR:
            SetVideoNameText("网络错误");
            return 0;
        case pf::UM_RESOLVEFAILED:
            SetVideoNameText("服务器解析磁力错误");
            return 0;
        case pf::UM_RESOLVINGMAGNET:
            SetVideoNameText("正在解析磁力...");
            return 0;
        case pf::UM_RESOLVED:
            NotYetAvailable("recording a resolved item (play flow)");
            return 0;
        case pf::UM_TORRENTFAILED:
            SetVideoNameText("解析种子失败");
            return 0;
        case pf::UM_PAGEPROGRESS:
            if (currentProgress_ != nullptr) {
                if (lParam >= 1 && static_cast<DuiLib::LPARAM>(wParam) >= 0) {
                    currentProgress_->SetMaxValue(static_cast<int>(lParam));
                    currentProgress_->SetValue(static_cast<int>(wParam));
                } else {
                    currentProgress_->SetValue(0);
                }
            }
            return 0;
        case pf::UM_NAVIGATE:
            if (currentBrowser_ != nullptr && lParam != 0) {
                currentBrowser_->Navigate2(reinterpret_cast<const char*>(lParam));
            }
            return 0;
        case pf::UM_TOGGLEFULLSCREEN:
            SetFullScreen(!fullScreen_);
            return base;
        case pf::UM_PLAYBACKENDED:
            StopPlayback();
            return 0;
        case pf::UM_RELOADHOME:
            OpenSitePage(pf::GetPrivateProfileString(keys::HomeUrl.section, keys::HomeUrl.key,
                                                     keys::HomeUrl.defaultValue,
                                                     pf::SettingsPath()));
            return base;
        case pf::UM_ADDBOOKMARK:
            NotYetAvailable("adding a bookmark (history store)");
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
    if (uMsg == pf::WM_TIMER) {
        UpdateProgress();
    }
    return DuiLib::WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

DuiLib::LRESULT CMainWnd::MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                         DuiLib::LPARAM lParam, bool& bHandled) {
    const DuiLib::LRESULT base =
        DuiLib::WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
    (void)base;
    if (uMsg != pf::WM_KEYDOWN) {
        return 0;
    }
    IPlayerControl* player = services_.player;
    switch (wParam) {
        case pf::VK_SPACE:
            TogglePlayPause();
            break;
        case pf::VK_LEFT:
            if (player != nullptr && player->GetPosition() != 0) {
                player->SetPosition(player->GetPosition() - 5000);
            }
            break;
        case pf::VK_RIGHT:
            if (player != nullptr && player->GetPosition() != player->GetDuration()) {
                player->SetPosition(player->GetPosition() + 5000);
            }
            break;
        case pf::VK_UP:
            OnVolumeKey(20);
            break;
        case pf::VK_DOWN:
            OnVolumeKey(-20);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace zunvo::mainwnd

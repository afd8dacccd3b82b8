/*
 * Keeps the caption's account controls in step with an AccountSession and turns caption clicks
 * into session commands or windows. It registers as the session's observer in the constructor and
 * unregisters in the destructor, so the session must outlive it. Clicks and the VIP gate branch on
 * the session's state, opening the login window, a notice or the recharge page.
 */
#include "mainwnd/caption_presenter.h"

#include "windows/login_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

namespace pf = zunvo::platform;
using online::AccountState;
using online::VipGate;

namespace {
constexpr const char* kLoggingInNotice = "正在登录请稍后";
}  // namespace

CaptionPresenter::CaptionPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND owner,
                                   online::AccountSession& account)
    : manager_(manager), owner_(owner), account_(account) {
    account_.AddObserver(this);
}

CaptionPresenter::~CaptionPresenter() {
    account_.RemoveObserver(this);
}

void CaptionPresenter::Show(const char* name, bool visible) {
    if (DuiLib::CControlUI* control = manager_.FindControl(name)) {
        control->SetVisible(visible);
    }
}

void CaptionPresenter::ShowNotice(const char* text) {
    windows::ShowMessageBox(owner_, text, 0, "确定", "取消");
}

void CaptionPresenter::OnAccountChanged(const online::AccountSession& session) {
    const AccountState state = session.State();
    // A refused user-info request hides the login layout even while the state is not logged out.
    const bool loggedIn = state != AccountState::kLoggedOut && !session.UserInfoRefused();
    Show("loginLayout", loggedIn);
    Show("btnLogin", !loggedIn);
    auto* name = dynamic_cast<DuiLib::CLabelUI*>(manager_.FindControl("vipname"));
    if (name == nullptr) {
        return;
    }
    // Only the last two branches set a colour; the empty text and the failure text keep whatever
    // colour was set before.
    if (state == AccountState::kLoggedOut) {
        name->SetText("");
    } else if (session.UserInfoRefused()) {
        name->SetText("获取失败");
    } else if (state == AccountState::kLoggingIn) {
        name->SetTextColor(kMemberColor);
        name->SetText("正在登录..");
    } else {
        name->SetTextColor(state == AccountState::kVip ? kVipColor : kMemberColor);
        name->SetText(session.Username().c_str());
    }
}

void CaptionPresenter::OnUserInfoRefused(const online::AccountSession&) {
    ShowNotice("获取用户信息失败，请重新登录");
}

void CaptionPresenter::OnLoginClicked() {
    ShowLoginWindow();
}

void CaptionPresenter::OnRechargeClicked() {
    // Only the logged-out and logging-in states are handled separately; every other state opens
    // the recharge page.
    switch (account_.State()) {
        case AccountState::kLoggedOut:
            ShowLoginWindow();
            break;
        case AccountState::kLoggingIn:
            ShowNotice(kLoggingInNotice);
            break;
        default:
            OpenRechargePage();
            break;
    }
}

void CaptionPresenter::OnLogout() {
    account_.Logout();
}

bool CaptionPresenter::RequireVip() {
    // kRefused shows nothing here. Like every case but kAllowed, it returns false.
    switch (account_.RequireVip()) {
        case VipGate::kAllowed:
            return true;
        case VipGate::kOpenLogin:
            ShowLoginWindow();
            return false;
        case VipGate::kShowLoggingIn:
            ShowNotice(kLoggingInNotice);
            return false;
        case VipGate::kOpenRecharge:
            OpenRechargePage();
            return false;
        case VipGate::kRefused:
            return false;
    }
    return false;
}

void CaptionPresenter::ShowLoginWindow() {
    windows::CLoginWnd::ShowLogin(owner_, account_);
}

void CaptionPresenter::OpenRechargePage() {
    // With wait set, this returns only after the page request has run on the UI thread, so the
    // notice follows it.
    pf::RunOnUiThread([this] { account_.OpenRechargePage(); }, /*wait=*/true);
    ShowNotice(online::AccountSession::kRechargeNotice);
}

}  // namespace zunvo::mainwnd

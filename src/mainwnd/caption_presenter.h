#pragma once

#include "online/account_session.h"
#include "toolkit/toolkit.h"

namespace zunvo::mainwnd {

// The account part of the caption: `loginLayout` with the name in `vipname`,
// `btnLogin`, `btnChongzhi` and the logout command of the user menu. It shows
// what the account session holds and turns clicks into its commands; the
// account state itself lives in the session.
class CaptionPresenter : public online::AccountObserver {
public:
    static constexpr DuiLib::DWORD kVipColor = 0xFFFF0000;
    static constexpr DuiLib::DWORD kMemberColor = 0xFF8F99A4;

    // `manager` finds the caption's controls; `owner` (the main window) owns
    // the login window and the message boxes.
    CaptionPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND owner,
                     online::AccountSession& account);
    ~CaptionPresenter() override;
    CaptionPresenter(const CaptionPresenter&) = delete;
    CaptionPresenter& operator=(const CaptionPresenter&) = delete;

    // `btnLogin`.
    void OnLoginClicked();
    // `btnChongzhi`: the login window, the logging-in notice or the recharge page.
    void OnRechargeClicked();
    // "menu_logout".
    void OnLogout();

    // The VIP gate with what it asks for: true only for a VIP account.
    // Callable from any thread; windows and boxes show on the UI thread.
    bool RequireVip();
    // The modal login window over the main window; returns when it closed.
    // Callable from any thread.
    void ShowLoginWindow();
    // The recharge page in the browser, then its notice. Callable from any thread.
    void OpenRechargePage();

    // Shows the session's state in the caption.
    void OnAccountChanged(const online::AccountSession& session) override;
    void OnUserInfoRefused(const online::AccountSession& session) override;

private:
    void ShowNotice(const char* text);
    void Show(const char* name, bool visible);

    DuiLib::CPaintManagerUI& manager_;
    DuiLib::HWND owner_;
    online::AccountSession& account_;
};

}  // namespace zunvo::mainwnd

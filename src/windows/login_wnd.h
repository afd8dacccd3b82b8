#pragma once

#include <memory>

#include "online/account_session.h"
#include "toolkit/toolkit.h"

namespace zunvo::windows {

// The modal login window. The request runs off the UI thread, so the window
// (its close button too) and its owner stay responsive; `lobtn` stays
// disabled meanwhile, so one press starts one request. Closing the window
// drops a running request's answer. Allocate it with new: it deletes itself
// when its window is gone.
class CLoginWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const char* kClassName = "LoginWnd";

    // `owner` is the main window: the owner of the message boxes.
    CLoginWnd(DuiLib::HWND owner, online::AccountSession& account);
    ~CLoginWnd() override;

    // Creates a login window over `owner`, centres it and runs it modally;
    // returns when it has closed. Callable from any thread: the window runs
    // on the UI thread while the caller waits.
    static void ShowLogin(DuiLib::HWND owner, online::AccountSession& account);

    // Called with every login window once it is built and about to run
    // modally; tests use it to type and press as a user would.
    using ShownObserver = std::function<void(CLoginWnd&)>;
    static void SetShownObserver(ShownObserver observer);

    DuiLib::CControlUI* FindControl(const char* name) const;

    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "Login.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnSubmit(DuiLib::TNotifyUI& msg);
    void OnRegister(DuiLib::TNotifyUI& msg);
    void OnForgotten(DuiLib::TNotifyUI& msg);
    void OnLoginFinished(const online::LoginOutcome& outcome);
    void SetLoginEnabled(bool enabled);

    DuiLib::HWND owner_;
    online::AccountSession& account_;
    bool requestRunning_ = false;
    // False once the window object is gone; a late answer then finds nobody.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunvo::windows

/*
 * Implements the login dialog on top of an AccountSession that runs the request. ShowLogin creates
 * the window on the UI thread and waits for it to close. OnSubmit reads both fields and starts a
 * request whose callback is guarded by alive_. OnLoginFinished re-enables the button, then closes
 * on acceptance or shows the reason for a refusal. requestRunning_ ties the window to its request:
 * it blocks a second submit and tells OnFinalMessage to drop the answer.
 */
#include "windows/login_wnd.h"

#include <QLoggingCategory>
#include <mutex>

#include "platform/deployment.h"
#include "platform/shell.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcLogin, "zunvo.windows.login")

std::mutex& ObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

// The observer is set from any thread and read once per window, always under ObserverMutex.
CLoginWnd::ShownObserver& Observer() {
    static CLoginWnd::ShownObserver observer;
    return observer;
}

void OpenForumPage(const char* path) {
    zunvo::platform::ShellOpen("http://" + zunvo::platform::ForumHost() + path);
}

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CLoginWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "lobtn", OnSubmit)
DUI_ON_MSGTYPE_CTRNAME("return", "edit_password", OnSubmit)
DUI_ON_MSGTYPE_CTRNAME("click", "btnReg", OnRegister)
DUI_ON_MSGTYPE_CTRNAME("click", "btnFgt", OnForgotten)
DUI_END_MESSAGE_MAP()

CLoginWnd::CLoginWnd(DuiLib::HWND owner, online::AccountSession& account)
    : owner_(owner), account_(account) {}

CLoginWnd::~CLoginWnd() {
    *alive_ = false;
}

void CLoginWnd::SetShownObserver(ShownObserver observer) {
    std::lock_guard lock(ObserverMutex());
    Observer() = std::move(observer);
}

DuiLib::CControlUI* CLoginWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CLoginWnd::ShowLogin(DuiLib::HWND owner, online::AccountSession& account) {
    zunvo::platform::RunOnUiThread(
        [owner, &account] {
            auto* window = new CLoginWnd(owner, account);
            if (window->Create(owner, "", DuiLib::UI_WNDSTYLE_DIALOG, 0) == 0) {
                qCWarning(lcLogin) << "the login window could not be created";
                delete window;
                return;
            }
            window->CenterWindow();
            ShownObserver observer;
            {
                std::lock_guard lock(ObserverMutex());
                observer = Observer();
            }
            if (observer) {
                observer(*window);
            }
            window->ShowModal();
        },
        /*wait=*/true);
}

void CLoginWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    // A request still running belongs to this window: its answer is dropped.
    if (requestRunning_) {
        account_.DropLogin();
    }
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CLoginWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    // The name is typed first.
    if (DuiLib::CControlUI* name = FindControl("edit_username")) {
        name->SetFocus();
    }
}

void CLoginWnd::SetLoginEnabled(bool enabled) {
    if (DuiLib::CControlUI* button = FindControl("lobtn")) {
        button->SetEnabled(enabled);
    }
}

void CLoginWnd::OnSubmit(DuiLib::TNotifyUI&) {
    // Pressing Enter in the password field and clicking lobtn share this handler; while a request
    // is pending, both do nothing.
    if (requestRunning_) {
        return;
    }
    DuiLib::CControlUI* name = FindControl("edit_username");
    DuiLib::CControlUI* password = FindControl("edit_password");
    const std::string user = name != nullptr ? std::string(name->GetText()) : std::string();
    const std::string secret =
        password != nullptr ? std::string(password->GetText()) : std::string();
    const online::LoginStart start = account_.SubmitLogin(
        user, secret, [this, alive = alive_](const online::LoginOutcome& outcome) {
            if (*alive) {
                OnLoginFinished(outcome);
            }
        });
    switch (start) {
        // The empty-field and busy cases leave requestRunning_ false and the button enabled, so
        // the user can simply try again.
        case online::LoginStart::kEmptyFields:
            DuiLib::MessageBoxA(owner_, "用户名和密码不能为空", "提示", DuiLib::MB_OK);
            break;
        case online::LoginStart::kBusy:
            qCInfo(lcLogin) << "a login request is already running";
            break;
        case online::LoginStart::kStarted:
            requestRunning_ = true;
            SetLoginEnabled(false);
            break;
    }
}

void CLoginWnd::OnLoginFinished(const online::LoginOutcome& outcome) {
    // The flag is reset before any box is shown, so OnFinalMessage no longer drops a request that
    // has already finished.
    requestRunning_ = false;
    SetLoginEnabled(true);
    switch (outcome.result) {
        case online::LoginResult::kAccepted:
            // Closing ends the modal loop, and OnFinalMessage then finds no running request.
            Close();
            break;
        case online::LoginResult::kRefused:
            DuiLib::MessageBoxA(owner_, outcome.info.c_str(), "提示", DuiLib::MB_OK);
            break;
        case online::LoginResult::kMalformedReply:
            DuiLib::MessageBoxA(owner_, "网络错误", "提示", DuiLib::MB_OK);
            break;
        case online::LoginResult::kTransferFailed:
            // No reply at all: the window stays for another try.
            break;
    }
}

void CLoginWnd::OnRegister(DuiLib::TNotifyUI&) {
    OpenForumPage("/bbs/member.php?mod=register");
}

void CLoginWnd::OnForgotten(DuiLib::TNotifyUI&) {
    OpenForumPage("/bbs/forum.php");
}

}  // namespace zunvo::windows

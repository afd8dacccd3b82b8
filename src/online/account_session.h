#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace zunvo::online {

// Where the account stands. The numbers are the values the client has always
// used for these states.
enum class AccountState : int {
    kLoggedOut = -1,
    kLoggingIn = -2,  // a login was accepted; the user info is on its way
    kMember = 0,      // logged in without VIP
    kVip = 1,
    // Logged in, but the service named a grade this client does not know: the
    // VIP gate refuses without doing anything.
    kOtherGrade = 2,
};

// What a caller must do before a VIP-only action, by account state.
enum class VipGate {
    kAllowed,        // VIP: go ahead
    kOpenLogin,      // logged out: open the login window, then stop
    kShowLoggingIn,  // logging in: show "正在登录请稍后", then stop
    kOpenRecharge,   // logged in without VIP: OpenRechargePage and its notice, then stop
    kRefused,        // any other state: stop without doing anything
};

// How a login request ended.
enum class LoginResult {
    kAccepted,        // stored in config.ini; the main window hears UM_LOGINACCEPTED
    kRefused,         // the service said no; `info` holds its reason
    kMalformedReply,  // not the JSON object the service sends: "网络错误"
    kTransferFailed,  // no reply (cannot connect, stalled, aborted)
};

struct LoginOutcome {
    LoginResult result = LoginResult::kTransferFailed;
    std::string info;  // the service's own text when refused (UTF-8, may be empty)
};

// Whether SubmitLogin started a request.
enum class LoginStart {
    kStarted,
    kEmptyFields,  // the name or the password is empty: "用户名和密码不能为空"
    kBusy,         // a login request is already running; no second one starts
};

// The login config.ini holds in section "User".
struct StoredLogin {
    std::string username;
    std::string pwd;  // the stored (encrypted, hexadecimal) form
    std::string uid;
};

class AccountSession;

// Hears the account's changes, always on the UI thread.
class AccountObserver {
public:
    virtual ~AccountObserver() = default;
    // The state, the name shown, or the download permission changed.
    virtual void OnAccountChanged(const AccountSession& session) = 0;
    // The service did not know the account when asked for its user info
    // ("获取用户信息失败，请重新登录").
    virtual void OnUserInfoRefused(const AccountSession&) {}
};

// The user's account with the web service: the stored login in config.ini,
// logging in and out, the user info with the VIP grade and the download
// permission, the VIP gate and the recharge page. It knows no window: results
// reach its observers on the UI thread, and the commands are called there.
// Requests run on workers the session owns; each ends, at the latest, when
// the session goes (its transfer is aborted and its answer dropped).
class AccountSession {
public:
    struct Config {
        std::string settingsPath;  // config.ini
        std::string serviceHost;   // the web service host (port 8080 is added)
        // Receives UM_LOGINACCEPTED when a login is accepted or restored; its
        // handler calls OnLoginAccepted. 0: the session calls it itself.
        platform::HWND mainWindow = 0;
    };

    // The recharge page notice, shown after the page was opened.
    static const char* const kRechargeNotice;

    explicit AccountSession(Config config);
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // The window that receives UM_LOGINACCEPTED from now on (UI thread).
    void SetMainWindow(platform::HWND window);

    void AddObserver(AccountObserver* observer);
    void RemoveObserver(AccountObserver* observer);

    // State queries; callable from any thread.
    AccountState State() const;
    // Logged in: the login was accepted (the user info may still be on its way).
    bool IsLoggedIn() const;
    bool DownloadPermission() const;
    // The user info arrived with a "status" other than 1: the caption then
    // offers the login again although the state is kMember.
    bool UserInfoRefused() const;
    std::string Username() const;  // the account name of the current login
    std::string Uid() const;
    VipGate RequireVip() const;

    // Logs in with what the user typed. On kStarted the request runs on a
    // worker and `done` is called on the UI thread with its outcome, unless
    // the answer was dropped first (DropLogin, Logout, the session going).
    LoginStart SubmitLogin(const std::string& user, const std::string& password,
                           std::function<void(const LoginOutcome&)> done);
    bool LoginRunning() const;
    // The login window closed: the running request's answer is dropped.
    void DropLogin();

    // The stored login of config.ini. Reads the disk: call it off the UI thread.
    static StoredLogin ReadStoredLogin(const std::string& settingsPath);
    // A stored login restores when name, password and uid are all there and
    // the password is a stored form this client wrote. Then UM_LOGINACCEPTED
    // is announced; otherwise the client stays logged out.
    bool RestoreLogin(const StoredLogin& stored);

    // The handler of UM_LOGINACCEPTED: logging in, and the user info is asked for.
    void OnLoginAccepted();
    // Forgets the stored password (name and uid stay), drops any running
    // request, logged out.
    void Logout();

    // The recharge page address for the current login, and opening it in the
    // user's browser. False when the browser could not be started.
    std::string RechargeUrl() const;
    bool OpenRechargePage();

    // For tests of the windows that read the account: puts the session in a
    // state as if the service had answered so.
    void SetStateForTesting(AccountState state, bool downloadPermission);

    struct Core;

private:
    void Notify(const std::function<void(AccountObserver&)>& call);
    void AnnounceLoginAccepted(const std::string& user);
    void StartUserInfo();

    std::shared_ptr<Core> core_;
    std::vector<AccountObserver*> observers_;
};

}  // namespace zunvo::online

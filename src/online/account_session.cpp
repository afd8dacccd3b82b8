/*
 * Keeps the user's account with the web service. Fields any thread may read live in a shared Core
 * behind its mutex, while the commands run on the UI thread and hand each network request to a
 * worker that holds the Core but never the session. A worker's answer returns through
 * PostToSession, which drops it once the destructor has cleared Core::owner; a Request's flags
 * abort its transfer and mark its answer stale. Tickets keep the config.ini writes of login and
 * logout in command order. An accepted or restored login reaches OnLoginAccepted, by window
 * message or directly, which starts the user-info request that sets the final state.
 */
#include "online/account_session.h"

#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "online/account_replies.h"
#include "online/credentials.h"
#include "online/http_client.h"
#include "platform/client_messages.h"
#include "platform/mac_address.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/workers.h"

namespace zunvo::online {

Q_LOGGING_CATEGORY(lcAccount, "zunvo.online.account")

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

const char* const AccountSession::kRechargeNotice =
    "zunvo会自动打开充值网页，请支付成功后重启zunvo，感谢你的支持，qq客服：800800800";

namespace {

// The stored login is read whole: a long name cut at a fixed buffer would
// come back as another account's name.
constexpr std::size_t kStoredValueBuffer = 64 * 1024;
// How long the session, when it goes, waits for its workers to see that
// their transfers were aborted (libcurl looks at the flag about once a second).
constexpr auto kWorkerEndWait = std::chrono::seconds(3);

std::string Encode(const std::string& value) {
    return pf::PercentEncodeValue(value);
}

std::string MacAddressText() {
    char mac[18] = {};
    // When the address cannot be read, an empty text is sent as the mac parameter instead of
    // failing the request.
    return pf::GetMacAddress(mac) == 0 ? std::string(mac) : std::string();
}

// A password text as EncryptPassword writes it: whole blocks of upper-case
// hexadecimal digits.
bool IsStoredPasswordForm(const std::string& pwd) {
    // The empty test is needed because all_of over an empty range yields true. For example, 32
    // upper-case digits pass, while 33 digits or a lower-case 'a' fail.
    if (pwd.empty() || pwd.size() % 16 != 0) {
        return false;
    }
    return std::all_of(pwd.begin(), pwd.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Only grades 0 and 1 have a state of their own. A grade such as 2 or -1 gives kOtherGrade, which
// RequireVip answers with kRefused.
AccountState StateFromGrade(int isVip) {
    switch (isVip) {
        case 0:
            return AccountState::kMember;
        case 1:
            return AccountState::kVip;
        default:
            return AccountState::kOtherGrade;
    }
}

// One request of the session. Dropping it aborts its transfer and keeps its
// answer from being used.
struct Request {
    // Atomic because the UI thread sets it while a worker reads it, both during the transfer and
    // in WriteInOrder.
    std::atomic<bool> cancelled{false};
    // Set on the UI thread by a logout: even an answer already stored is void.
    bool revoked = false;
};

}  // namespace

// Owned jointly by the session and every worker it starts, so it outlives the session while a
// worker still ends. mainWindow starts as a copy of the configured window so SetMainWindow can
// replace it later.
struct AccountSession::Core {
    explicit Core(Config c) : config(std::move(c)), mainWindow(config.mainWindow) {}

    const Config config;

    // The account as every thread may read it.
    mutable std::mutex mutex;
    AccountState state = AccountState::kLoggedOut;
    bool downloadPermission = false;
    bool userInfoRefused = false;
    std::string username;
    std::string uid;

    // UI thread only.
    AccountSession* owner = nullptr;
    pf::HWND mainWindow = 0;
    // The request whose answer is still wanted, or null. A posted answer compares its own Request
    // with this one to learn whether it is current.
    std::shared_ptr<Request> login;
    std::shared_ptr<Request> userInfo;

    // Writes to config.ini land in the order their commands were given: a
    // write older than one already made is skipped.
    std::mutex writeMutex;
    // The ticket of the last write that ran. Example: a login takes ticket 1 and a logout takes
    // ticket 2; if the logout's write runs first, lastWritten becomes 2 and the login's write (1 <
    // 2) is skipped.
    std::uint64_t lastWritten = 0;
    std::uint64_t nextTicket = 0;  // UI thread only

    // Running workers, so the session can wait for them when it goes.
    std::mutex workersMutex;
    std::condition_variable workersChanged;
    int workers = 0;
};

namespace {

using CorePtr = std::shared_ptr<AccountSession::Core>;

// Counts a worker from its start until its last copy of work is gone.
struct WorkerMark {
    explicit WorkerMark(CorePtr c) : core(std::move(c)) {
        std::lock_guard lock(core->workersMutex);
        ++core->workers;
    }
    ~WorkerMark() {
        std::lock_guard lock(core->workersMutex);
        --core->workers;
        core->workersChanged.notify_all();
    }
    WorkerMark(const WorkerMark&) = delete;
    WorkerMark& operator=(const WorkerMark&) = delete;
    CorePtr core;
};

void StartSessionWorker(const CorePtr& core, std::function<void()> work) {
    // The mark rides inside the task, so the count drops only when the platform destroys the
    // task's last copy, not merely when work() returns.
    auto mark = std::make_shared<WorkerMark>(core);
    pf::StartWorker([mark, work = std::move(work)] { work(); });
}

// Runs `call` on the UI thread with the session, unless it has gone meanwhile.
void PostToSession(const CorePtr& core, std::function<void(AccountSession&)> call) {
    pf::RunOnUiThread(
        [core, call = std::move(call)] {
            // owner is read and cleared only on the UI thread, so a call queued before the
            // destructor ran and executed after it finds null and does nothing. The captured core
            // keeps the memory valid meanwhile.
            if (core->owner != nullptr) {
                call(*core->owner);
            }
        },
        /*wait=*/false);
}

// Runs `write` unless a later command already wrote or `request` was dropped.
// True when it ran.
bool WriteInOrder(AccountSession::Core& core, std::uint64_t ticket, const Request* request,
                  const std::function<void()>& write) {
    std::lock_guard lock(core.writeMutex);
    // The cancelled test runs under writeMutex, so a drop that lands before this point prevents
    // the write. Logout passes no request, so only a newer ticket can skip its write.
    if (ticket < core.lastWritten || (request != nullptr && request->cancelled)) {
        return false;
    }
    write();
    core.lastWritten = ticket;
    return true;
}

}  // namespace

AccountSession::AccountSession(Config config) : core_(std::make_shared<Core>(std::move(config))) {
    core_->owner = this;
}

AccountSession::~AccountSession() {
    // Cleared first so that every answer posted from now on is dropped by PostToSession.
    core_->owner = nullptr;
    for (const auto& request : {core_->login, core_->userInfo}) {
        if (request) {
            request->cancelled = true;
        }
    }
    std::unique_lock lock(core_->workersMutex);
    // The predicate is rechecked on each notification from a WorkerMark destructor, and the wait
    // gives up after kWorkerEndWait.
    if (!core_->workersChanged.wait_for(lock, kWorkerEndWait,
                                        [this] { return core_->workers == 0; })) {
        // They hold only the shared core, never the session, so finishing
        // later is safe; their answers are dropped.
        qCWarning(lcAccount) << core_->workers << "account request(s) still ending";
    }
}

void AccountSession::SetMainWindow(platform::HWND window) {
    core_->mainWindow = window;
}

void AccountSession::AddObserver(AccountObserver* observer) {
    // Null and an observer already present are ignored, so each observer is told at most once per
    // change.
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void AccountSession::RemoveObserver(AccountObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void AccountSession::Notify(const std::function<void(AccountObserver&)>& call) {
    // An observer may go (and remove itself) while another one is told.
    const std::vector<AccountObserver*> observers = observers_;
    for (AccountObserver* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
            call(*observer);
        }
    }
}

// ---- Queries -------------------------------------------------------------------

AccountState AccountSession::State() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

bool AccountSession::IsLoggedIn() const {
    return State() != AccountState::kLoggedOut;
}

bool AccountSession::DownloadPermission() const {
    std::lock_guard lock(core_->mutex);
    return core_->downloadPermission;
}

bool AccountSession::UserInfoRefused() const {
    std::lock_guard lock(core_->mutex);
    return core_->userInfoRefused;
}

std::string AccountSession::Username() const {
    std::lock_guard lock(core_->mutex);
    return core_->username;
}

std::string AccountSession::Uid() const {
    std::lock_guard lock(core_->mutex);
    return core_->uid;
}

// The state is read once under the lock. kOtherGrade, and any value outside the listed ones, falls
// to kRefused.
VipGate AccountSession::RequireVip() const {
    switch (State()) {
        case AccountState::kVip:
            return VipGate::kAllowed;
        case AccountState::kLoggedOut:
            return VipGate::kOpenLogin;
        case AccountState::kLoggingIn:
            return VipGate::kShowLoggingIn;
        case AccountState::kMember:
            return VipGate::kOpenRecharge;
        default:
            return VipGate::kRefused;
    }
}

// ---- Login ---------------------------------------------------------------------

LoginStart AccountSession::SubmitLogin(const std::string& user, const std::string& password,
                                       std::function<void(const LoginOutcome&)> done) {
    // Checked before the busy test, so an empty field while a login runs still gives kEmptyFields.
    if (user.empty() || password.empty()) {
        return LoginStart::kEmptyFields;
    }
    // DropLogin and Logout reset this pointer, so a new login may start while the old worker is
    // still ending.
    if (core_->login) {
        return LoginStart::kBusy;
    }
    auto request = std::make_shared<Request>();
    core_->login = request;
    // The ticket is taken here on the UI thread, so writes follow the order of the commands rather
    // than the order of the replies.
    const std::uint64_t ticket = ++core_->nextTicket;
    const std::string url =
        "http://" + core_->config.serviceHost + ":8080/zazaderazud/zazaderazudServer?";

    StartSessionWorker(core_, [core = core_, request, ticket, url, user, password,
                               done = std::move(done)] {
        const std::string body = "name=" + Encode(user) + "&password=" + Encode(password) +
                                 "&pc_android_ios=pc" + "&mac=" + Encode(MacAddressText());
        std::string reply;
        int code = 0;
        {
            // The cancelled flag is handed over only for the span of the transfer.
            HttpCancelScope scope(&request->cancelled);
            code = HttpPost(url, body, reply);
        }
        LoginOutcome outcome;
        std::string uid;
        bool stored = false;
        if (code != 0) {
            qCInfo(lcAccount) << "login request failed, libcurl result" << code;
            outcome.result = LoginResult::kTransferFailed;
        } else if (const std::optional<LoginReply> parsed = ParseLoginReply(reply); !parsed) {
            qCInfo(lcAccount) << "login reply is not a JSON object";
            outcome.result = LoginResult::kMalformedReply;
        } else if (parsed->status == 1) {
            if (!parsed->uid || parsed->uid->empty()) {
                // Accepted without an account id: nothing could be stored
                // or asked for later, so it is no usable reply.
                qCInfo(lcAccount) << "login accepted without a uid";
                outcome.result = LoginResult::kMalformedReply;
            } else {
                outcome.result = LoginResult::kAccepted;
                uid = *parsed->uid;
                const std::string path = core->config.settingsPath;
                // stored stays false when the request was dropped or a newer command, such as a
                // later Logout, had already written.
                stored = WriteInOrder(*core, ticket, request.get(), [&] {
                    pf::WriteSetting(keys::username, user, path);
                    pf::WriteSetting(keys::pwd, EncryptPassword(password), path);
                    pf::WriteSetting(keys::uid, uid, path);
                });
            }
        } else {
            outcome.result = LoginResult::kRefused;
            outcome.info = parsed->info;
        }
        // A dropped request that did not write posts nothing, and done is never called. One that
        // wrote still posts so memory follows config.ini.
        if (request->cancelled && !stored) {
            return;
        }
        PostToSession(core, [request, outcome, user, uid, stored, done](AccountSession& session) {
            Core& core = *session.core_;
            // After DropLogin and a new SubmitLogin, core.login holds the newer request. This
            // answer then neither resets it nor calls done, though a stored login is still
            // announced.
            const bool current = core.login == request;
            if (current) {
                core.login.reset();
            }
            // Logout sets revoked even when the write already ran; its own later-ticket write then
            // empties the password.
            if (stored && !request->revoked) {
                {
                    std::lock_guard lock(core.mutex);
                    core.username = user;
                    core.uid = uid;
                }
                session.AnnounceLoginAccepted(user);
            }
            if (current && done) {
                done(outcome);
            }
        });
    });
    return LoginStart::kStarted;
}

bool AccountSession::LoginRunning() const {
    return core_->login != nullptr;
}

void AccountSession::DropLogin() {
    if (core_->login) {
        core_->login->cancelled = true;
        core_->login.reset();
    }
}

StoredLogin AccountSession::ReadStoredLogin(const std::string& settingsPath) {
    StoredLogin stored;
    // Each key is read into its field through the pointer pair; kStoredValueBuffer bounds the read
    // length.
    for (auto [setting, value] :
         {std::pair{&keys::username, &stored.username}, std::pair{&keys::pwd, &stored.pwd},
          std::pair{&keys::uid, &stored.uid}}) {
        *value = pf::GetPrivateProfileString(setting->section, setting->key, setting->defaultValue,
                                             settingsPath, kStoredValueBuffer);
    }
    return stored;
}

bool AccountSession::RestoreLogin(const StoredLogin& stored) {
    if (stored.username.empty() || stored.uid.empty()) {
        return false;
    }
    // A damaged password text (edited by hand, cut) is no stored login.
    if (!IsStoredPasswordForm(stored.pwd) || DecryptPassword(stored.pwd).empty()) {
        qCInfo(lcAccount) << "the stored password is not usable; starting logged out";
        return false;
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->username = stored.username;
        core_->uid = stored.uid;
    }
    // A restored login takes the same path as a fresh one, so the user info is asked for here too.
    AnnounceLoginAccepted(stored.username);
    return true;
}

void AccountSession::AnnounceLoginAccepted(const std::string& user) {
    if (core_->mainWindow != 0) {
        pf::SendMessage(core_->mainWindow, pf::UM_LOGINACCEPTED,
                        reinterpret_cast<pf::WPARAM>(user.c_str()), 0);
    } else {
        // With no window, OnLoginAccepted runs at once on the calling thread, which must be the UI
        // thread.
        OnLoginAccepted();
    }
}

void AccountSession::OnLoginAccepted() {
    // The earlier user-info answer is dropped: its flag is set, and StartUserInfo replaces
    // core_->userInfo, so the posted check fails.
    if (core_->userInfo) {
        core_->userInfo->cancelled = true;
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->state = AccountState::kLoggingIn;
        core_->userInfoRefused = false;
    }
    Notify([this](AccountObserver& observer) { observer.OnAccountChanged(*this); });
    StartUserInfo();
}

// ---- User info -----------------------------------------------------------------

void AccountSession::StartUserInfo() {
    auto request = std::make_shared<Request>();
    core_->userInfo = request;
    StartSessionWorker(core_, [core = core_, request] {
        // The login as config.ini holds it now: the one just stored or restored.
        const StoredLogin stored = ReadStoredLogin(core->config.settingsPath);
        const std::string url =
            "http://" + core->config.serviceHost + ":8080/zazaderazud/zazaderazudPay?" +
            "user_name=" + Encode(stored.username) + "&uid=" + Encode(stored.uid) +
            "&mac=" + Encode(MacAddressText()) + "&pc_android_ios=pc";
        std::string reply;
        int code = 0;
        {
            HttpCancelScope scope(&request->cancelled);
            code = HttpGet(url, reply);
        }
        // An aborted transfer ends silently; a malformed reply, like a failed one, also leaves the
        // state at kLoggingIn.
        if (request->cancelled) {
            return;
        }
        if (code != 0) {
            // The state stays "logging in" until the next login.
            qCInfo(lcAccount) << "user info request failed, libcurl result" << code;
            return;
        }
        const std::optional<UserInfoReply> parsed = ParseUserInfoReply(reply);
        if (!parsed) {
            qCInfo(lcAccount) << "user info reply is not a JSON object";
            return;
        }
        PostToSession(core, [request, stored, info = *parsed](AccountSession& session) {
            Core& core = *session.core_;
            // Stale when a newer user-info request replaced this one, or when Logout or a new
            // login dropped it.
            if (core.userInfo != request || request->cancelled) {
                return;
            }
            core.userInfo.reset();
            // Example: {"status":1,"isVIP":1,"bDown":0} gives kVip without download permission.
            // {"status":0} gives kMember with userInfoRefused set, and observers hear
            // OnAccountChanged, then OnUserInfoRefused.
            const bool known = info.status == 1;
            {
                std::lock_guard lock(core.mutex);
                if (known) {
                    core.state = StateFromGrade(info.isVip);
                    core.downloadPermission = info.mayDownload;
                    core.username = stored.username;
                    core.uid = stored.uid;
                } else {
                    core.state = AccountState::kMember;
                    core.userInfoRefused = true;
                }
            }
            session.Notify([&session](AccountObserver& o) { o.OnAccountChanged(session); });
            if (!known) {
                session.Notify([&session](AccountObserver& o) { o.OnUserInfoRefused(session); });
            }
        });
    });
}

// ---- Logout --------------------------------------------------------------------

void AccountSession::Logout() {
    // Both requests are voided and reset, so their posted answers find themselves no longer
    // current.
    for (std::shared_ptr<Request>* request : {&core_->login, &core_->userInfo}) {
        if (*request) {
            (*request)->cancelled = true;
            (*request)->revoked = true;
            request->reset();
        }
    }
    // This ticket is newer than any login's. An earlier login write is followed by this clearing,
    // and a login write arriving later is skipped.
    const std::uint64_t ticket = ++core_->nextTicket;
    StartSessionWorker(core_, [core = core_, ticket] {
        WriteInOrder(*core, ticket, nullptr,
                     [&] { pf::WriteSetting(keys::pwd, "", core->config.settingsPath); });
    });
    {
        std::lock_guard lock(core_->mutex);
        // The state changes at once, without waiting for the worker's write.
        core_->state = AccountState::kLoggedOut;
        core_->downloadPermission = false;
        core_->userInfoRefused = false;
    }
    Notify([this](AccountObserver& observer) { observer.OnAccountChanged(*this); });
}

// ---- Recharge ------------------------------------------------------------------

std::string AccountSession::RechargeUrl() const {
    const std::string page = "http://" + core_->config.serviceHost + ":8080/zazaderazud/WebPay";
    // Built from the current Username and Uid; when both are empty, the query becomes
    // "?name=&uid=".
    return page + "?name=" + Encode(Username()) + "&uid=" + Encode(Uid());
}

bool AccountSession::OpenRechargePage() {
    const std::string url = RechargeUrl();
    if (!pf::ShellOpen(url)) {
        qCWarning(lcAccount) << "could not open the recharge page" << url.c_str();
        return false;
    }
    return true;
}

void AccountSession::SetStateForTesting(AccountState state, bool downloadPermission) {
    {
        std::lock_guard lock(core_->mutex);
        // Sets the state directly and leaves any running request untouched.
        core_->state = state;
        core_->downloadPermission = downloadPermission;
    }
    Notify([this](AccountObserver& observer) { observer.OnAccountChanged(*this); });
}

}  // namespace zunvo::online

#include "mainwnd/startup_steps.h"

namespace zunvo::mainwnd {

StartupWorker::Step RestoreLoginStep(online::AccountSession& account, std::string settingsPath) {
    // The session is reached only inside the UI call, which is dropped once
    // the window (and with it the session) is gone.
    return [&account, settingsPath = std::move(settingsPath)](const StartupUi& ui) {
        const online::StoredLogin stored = online::AccountSession::ReadStoredLogin(settingsPath);
        ui.Run([&account, stored] { account.RestoreLogin(stored); });
    };
}

StartupWorker::Step ReloadLocalListsStep(library::PlayHistory& history) {
    return [&history](const StartupUi& ui) { ui.Run([&history] { history.ReloadLocalLists(); }); };
}

StartupWorker::Step AccountKnownStep(media::PlayFlow& flow) {
    return [&flow](const StartupUi& ui) { ui.Run([&flow] { flow.AccountKnown(); }); };
}

}  // namespace zunvo::mainwnd

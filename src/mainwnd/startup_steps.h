#pragma once

#include <string>

#include "mainwnd/startup_worker.h"
#include "online/account_session.h"

namespace zunvo::mainwnd {

// The steps of the main window's start-up worker, one function each.

// Reads the stored login of config.ini on the worker and restores it on the
// UI thread (UM_LOGINACCEPTED when it is complete).
StartupWorker::Step RestoreLoginStep(online::AccountSession& account, std::string settingsPath);

}  // namespace zunvo::mainwnd

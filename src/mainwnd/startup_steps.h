#pragma once

#include <string>

#include "library/play_history.h"
#include "mainwnd/startup_worker.h"
#include "media/play_flow.h"
#include "online/account_session.h"

namespace zunvo::mainwnd {

// The steps of the main window's start-up worker, one function each.

// Reads the stored login of config.ini on the worker and restores it on the
// UI thread (UM_LOGINACCEPTED when it is complete).
StartupWorker::Step RestoreLoginStep(online::AccountSession& account, std::string settingsPath);

// Opens the history database and fills the bookmark bar, the play list and
// the history tree (the database work runs on the history's own thread).
StartupWorker::Step ReloadLocalListsStep(library::PlayHistory& history);

// Tells the play flow that the stored login has been looked at, so the
// program's own argument can play.
StartupWorker::Step AccountKnownStep(media::PlayFlow& flow);

}  // namespace zunvo::mainwnd

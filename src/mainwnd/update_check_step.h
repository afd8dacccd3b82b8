#pragma once

#include <string>

#include "mainwnd/startup_worker.h"
#include "platform/messages.h"

namespace zunvo::mainwnd {

// The start-up worker's last step: reads the update manifest on the worker
// and, when it calls for the notice, shows the update window modally over
// the main window on the UI thread while the worker waits.
StartupWorker::Step UpdateCheckStep(platform::HWND mainWindow, std::string settingsPath);

}  // namespace zunvo::mainwnd

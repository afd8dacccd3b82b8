#include "mainwnd/update_check_step.h"

#include "update/update_check.h"
#include "update/update_wnd.h"

namespace zunvo::mainwnd {

StartupWorker::Step UpdateCheckStep(platform::HWND mainWindow, std::string settingsPath) {
    return [mainWindow, settingsPath = std::move(settingsPath)](const StartupUi& ui) {
        const update::UpdateCheck::Decision decision = update::UpdateCheck::Decide(settingsPath);
        if (decision.result != update::UpdateCheck::Result::kNotice) {
            return;
        }
        // Dropped when the window is gone by the time the manifest arrived.
        ui.Run([mainWindow, &decision] {
            update::ShowUpdateNotice(mainWindow, decision.manifestText);
        });
    };
}

}  // namespace zunvo::mainwnd

/*
 * Runs the updater program. It sets up the Qt application and loads the window skin from an
 * embedded zip resource. The version check then runs on a worker thread while the UI thread waits
 * in a nested event loop. With nothing to install the program ends at once; otherwise it opens
 * CMainWnd and runs the message loop until that window's final message ends it.
 */
#include "updater/updater_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <filesystem>
#include <memory>

#include "platform/messages.h"
#include "platform/workers.h"
#include "toolkit/toolkit.h"
#include "update/update_check.h"
#include "updater/updater_wnd.h"

namespace zunvo::updater {

namespace {

Q_LOGGING_CATEGORY(lcUpdaterApp, "zunvo.updater")

constexpr int kSkinResource = 129;

void LoadSkin() {
    const toolkit::ResourceBlob* skin = toolkit::FindResource(kSkinResource, "ZIPRES");
    // A missing or unopenable skin is only logged; the updater carries on.
    if (skin == nullptr || skin->size == 0) {
        qCWarning(lcUpdaterApp) << "the skin resource is missing or empty";
        return;
    }
    if (!DuiLib::CPaintManagerUI::SetResourceZip(skin->data,
                                                 static_cast<unsigned int>(skin->size))) {
        qCWarning(lcUpdaterApp) << "the skin resource could not be opened";
    }
}

// The updater's own folder: the client it replaces lives beside it, whatever
// folder it was started from.
std::string OwnFolder() {
    std::error_code error;
    // /proc/self/exe links to the running executable, so the folder does not depend on the working
    // directory. If reading the link fails, the current directory "." is used instead.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// The check reads the network; the UI thread waits for it in its event loop.
update::UpdaterCheckResult RunCheck(const std::string& versionFile) {
    // The shared pointer keeps the result alive for the worker's copy of the lambda. The loop
    // outlives its use, because exec() only returns after the worker's quit arrives.
    auto result = std::make_shared<update::UpdaterCheckResult>();
    QEventLoop loop;
    platform::StartWorker([result, versionFile, &loop] {
        *result = update::CheckForNewClient(versionFile);
        // Queued, so quit runs on the loop's own thread. If the worker finishes before exec()
        // starts, the quit waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    return *result;
}

}  // namespace

int RunUpdater(int argc, char** argv) {
    QApplication application(argc, argv);
    // Closing windows does not end the program through Qt; it ends only through the returns below.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("update"));

    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    LoadSkin();

    const std::string versionFile = update::UpdaterVersionFile();
    const update::UpdaterCheckResult check = RunCheck(versionFile);
    if (!check.updateNeeded) {
        qCInfo(lcUpdaterApp) << "nothing to update: installed version" << check.localVersion;
        platform::RequestShutdownAndWait();
        return 0;
    }

    // Allocated with new because the window deletes itself in OnFinalMessage. Only a failed Create
    // is deleted here.
    auto* window = new CMainWnd(check.manifestText, UpdaterPlace{OwnFolder(), versionFile});
    if (window->Create(0, "update", DuiLib::UI_WNDSTYLE_FRAME,
                       DuiLib::WS_EX_ACCEPTFILES | DuiLib::WS_EX_WINDOWEDGE, 0, 0, 0, 0) == 0) {
        qCCritical(lcUpdaterApp) << "the updater window could not be created";
        delete window;
        return 0;
    }
    window->CenterWindow();
    window->ShowWindow(true, true);
    // Returns once the window's OnFinalMessage posts the quit message.
    platform::RunMessageLoop();
    platform::RequestShutdownAndWait();
    return 0;
}

}  // namespace zunvo::updater

#include "app/client_app.h"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/command_line.h"
#include "app/player_control.h"
#include "app/player_session.h"
#include "app/tray_icon.h"
#include "mainwnd/main_wnd.h"
#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/protocol_registration.h"
#include "platform/settings_keys.h"
#include "platform/stall_probe.h"
#include "platform/workers.h"
#include "toolkit/toolkit.h"

namespace zunvo::app {
namespace {

Q_LOGGING_CATEGORY(lcApp, "zunvo.app")

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

constexpr int kSkinResource = 130;

// Loads the skin archive embedded in the program; the client still starts
// (with empty windows) when it is missing or unreadable.
void LoadSkin() {
    const zunvo::toolkit::ResourceBlob* skin =
        zunvo::toolkit::FindResource(kSkinResource, "ZIPRES");
    if (skin == nullptr || skin->size == 0) {
        qCWarning(lcApp) << "the skin resource is missing or empty";
        return;
    }
    if (!DuiLib::CPaintManagerUI::SetResourceZip(skin->data,
                                                 static_cast<unsigned int>(skin->size))) {
        qCWarning(lcApp) << "the skin resource could not be opened";
    }
}

// The running executable's full path.
std::string ProgramPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        if (const QImage* image = DuiLib::CPaintManagerUI::GetImage("icons/logo.svg", size, size)) {
            icon.addPixmap(QPixmap::fromImage(*image));
        }
    }
    return icon;
}

}  // namespace

HandOff HandToRunningInstance(const std::optional<std::string>& argument) {
    const std::string className = mainwnd::CMainWnd::kClassName;
    if (!pf::FindWindow(className)) {
        return HandOff::kNoInstance;
    }
    if (!pf::PostShowMain(className)) {
        return HandOff::kNoAnswer;
    }
    if (argument) {
        // The byte count includes the terminating zero.
        const auto count = static_cast<std::uint32_t>(argument->size() + 1);
        if (!pf::SendCopyData(className, 0, argument->c_str(), count)) {
            return HandOff::kNoAnswer;
        }
    }
    return HandOff::kHandedOver;
}

int RunClient(int argc, char** argv) {
    // Web pages run in a sandbox that refuses to start as root.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // No OpenGL context is shared from the start: that would load the OpenGL
    // driver before the first paint. The web engine makes its shared context
    // when the film-library page first shows.
    QApplication application(argc, argv);
    // With ZUNVO_STALL_LOG set, every pass of the UI thread's loop longer than
    // 50 ms is logged there with what it handled.
    const std::unique_ptr<pf::StallProbe> stallProbe = pf::StallProbe::FromEnvironment();
    // The pass that runs until the loop first waits is the start-up itself,
    // before any window is on the screen; its line says so.
    const pf::StallScope startUp("client start-up before the first window");
    // The playback engine reads numbers in the C convention.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("zunvo影音"));
    QApplication::setDesktopFileName(QStringLiteral("zunvo"));

    // The argument: a magnet link or a path, from the desktop entry or a shell.
    // A relative path is made absolute here: the instance it may be handed to
    // runs in another folder.
    std::optional<std::string> argument =
        ArgumentFromCommandLine(argc, const_cast<const char* const*>(argv));
    if (argument) {
        std::error_code error;
        argument = WithAbsolutePath(*argument, std::filesystem::current_path(error).string());
    }

    // One instance: a second start hands its argument over and ends.
    switch (HandToRunningInstance(argument)) {
        case HandOff::kHandedOver:
            return 0;
        case HandOff::kNoAnswer:
            std::fprintf(stderr,
                         "zunvo影音: a running instance does not answer; "
                         "close it or end its process, then start again.\n");
            return 1;
        case HandOff::kNoInstance:
            break;
    }

    // The toolkit and the skin archive every window is built from.
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    LoadSkin();

    // The data folder holds config.ini and the history database.
    pf::EnsureFolder(pf::DataFolder());

    // The magnet handler registration, when the user asked for it.
    if (pf::GetPrivateProfileInt(keys::bGuanlian.section, keys::bGuanlian.key,
                                 keys::bGuanlian.defaultValue, pf::SettingsPath()) != 0) {
        if (pf::RegisterMagnetProtocol(ProgramPath()) != 1) {
            qCWarning(lcApp) << "could not register as the magnet link handler";
        }
    }

    // The main window (it deletes itself when destroyed).
    PlayerControl player;
    mainwnd::MainWndServices services;
    services.player = &player;
    services.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    auto* window = new mainwnd::CMainWnd(services);
    if (window->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                       DuiLib::WS_EX_WINDOWEDGE | DuiLib::WS_EX_ACCEPTFILES, 0, 0, 0, 0) == 0) {
        qCCritical(lcApp) << "the main window could not be created";
        delete window;
        return 0;
    }
    window->CenterWindow();
    const pf::HWND mainHandle = window->GetHWND();
    // Media keys, desktop widgets and the screen saver follow playback.
    DesktopPlaybackIntegration desktopPlayback(&player, window->PlayFlow().Resume().Handle());
    pf::InstanceChannel channel;
    if (!channel.Listen(mainwnd::CMainWnd::kClassName, mainHandle)) {
        qCWarning(lcApp) << "could not take the instance channel; "
                            "a second start will not find this one";
    }
    if (QWidget* widget = window->GetWidget()) {
        widget->setWindowIcon(ProgramIcon());
    }

    // The tray icon: closing the window hides it there.
    TrayIcon tray(mainHandle, ProgramIcon());
    if (!tray.Show()) {
        qCInfo(lcApp) << "no notification area: closing the window minimises it";
    }

    // Show the window; the program's own argument plays once the stored
    // login has been looked at. Then run the message loop until quit.
    window->ShowWindow(true, true);
    if (argument) {
        window->PlayFlow().PlayWhenAccountKnown(*argument);
    }
    const int code = DuiLib::CPaintManagerUI::MessageLoop();

    // Shutdown: the tray icon goes, running transfers are asked to stop.
    tray.Hide();
    channel.Close();
    pf::RequestShutdownAndWait();
    (void)code;
    return 0;
}

}  // namespace zunvo::app

/*
 * Shows the client's notification-area icon and turns its activations into UM_TRAYICON messages
 * posted to the main window, which decides what to do with them.
 */
#include "app/tray_icon.h"
#include "platform/client_messages.h"

namespace zunvo::app {

TrayIcon::TrayIcon(platform::HWND mainWindow, const QIcon& icon) : mainWindow_(mainWindow) {
    icon_.setIcon(icon);
    icon_.setToolTip(QString::fromUtf8(kTip));
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
}

bool TrayIcon::Show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    icon_.show();
    return true;
}

void TrayIcon::Hide() {
    icon_.hide();
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        // A single click and a double click both report a left-button press. Other reasons, such
        // as a middle click, are dropped.
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            platform::PostMessage(mainWindow_, platform::UM_TRAYICON, 0, platform::WM_LBUTTONDOWN);
            break;
        case QSystemTrayIcon::Context:
            platform::PostMessage(mainWindow_, platform::UM_TRAYICON, 0, platform::WM_RBUTTONDOWN);
            break;
        default:
            break;
    }
}

}  // namespace zunvo::app

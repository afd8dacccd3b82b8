#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include "platform/messages.h"
#include "platform/client_messages.h"

namespace zunvo::app {

// The notification-area icon of the client (tip "zunvo影音"). A left click
// reaches the main window as UM_TRAYICON with WM_LBUTTONDOWN, a right click
// (context request) with WM_RBUTTONDOWN; the window shows its own menu.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kTip = "zunvo影音";

    TrayIcon(platform::HWND mainWindow, const QIcon& icon);

    // Adds the icon. False where no notification area exists.
    bool Show();
    void Hide();
    QSystemTrayIcon& Icon() { return icon_; }

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    platform::HWND mainWindow_;
    QSystemTrayIcon icon_;
};

}  // namespace zunvo::app

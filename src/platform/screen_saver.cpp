#include "platform/screen_saver.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcScreenSaver, "zunvo.platform.screensaver")

namespace {
constexpr int kCallTimeoutMs = 1000;
const QString kConnectionName = QStringLiteral("zunvo-screensaver");

// Our own connection to the session bus. One that failed is dropped again,
// so a session bus that appears later (or another address) is found at the
// next attempt instead of the failure being remembered.
QDBusConnection SessionBus() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
    return bus;
}

QDBusMessage ScreenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QString::fromLatin1(method));
}
}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    Release();
}

bool ScreenSaverInhibitor::Inhibit(const std::string& reason) {
    if (inhibited_) {
        return true;
    }
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = ScreenSaverCall("Inhibit");
    call << QString::fromStdString(applicationName_) << QString::fromStdString(reason);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcScreenSaver) << "no screen-saver inhibition:" << reply.errorMessage();
        return false;
    }
    cookie_ = reply.arguments().first().toUInt();
    inhibited_ = true;
    return true;
}

void ScreenSaverInhibitor::Release() {
    if (!inhibited_) {
        return;
    }
    inhibited_ = false;
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = ScreenSaverCall("UnInhibit");
    call << cookie_;
    bus.call(call, QDBus::Block, kCallTimeoutMs);
}

}  // namespace zunvo::platform

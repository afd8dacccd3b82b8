#include "support/session_bus.h"

#include <QDBusConnection>
#include <cstdlib>

namespace zunvo::test {

namespace {
const QString kServiceConnection = QStringLiteral("fake-screensaver");
const QString kServicePath = QStringLiteral("/org/freedesktop/ScreenSaver");
}  // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder) {
    process_.start("dbus-daemon",
                   {"--session", "--nofork", "--print-address=1",
                    QString::fromStdString("--address=unix:path=" + (folder / "bus").string())});
    if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(5000)) {
        return;
    }
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    process_.kill();
    process_.waitForFinished(5000);
}

FakeScreenSaver::FakeScreenSaver(const QString& address, uint cookie) : cookie_(cookie) {
    thread_.start();
    moveToThread(&thread_);
    QDBusConnection bus = QDBusConnection::connectToBus(address, kServiceConnection);
    registered_ = bus.isConnected() &&
                  bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
                  bus.registerObject(kServicePath, this, QDBusConnection::ExportAllSlots);
}

FakeScreenSaver::~FakeScreenSaver() {
    QDBusConnection(kServiceConnection).unregisterObject(kServicePath);
    QDBusConnection::disconnectFromBus(kServiceConnection);
    // Back to the destroying thread (pushed from its own) before it ends here.
    QThread* here = QThread::currentThread();
    QMetaObject::invokeMethod(
        this, [this, here] { moveToThread(here); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

std::vector<std::string> FakeScreenSaver::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

uint FakeScreenSaver::Inhibit(const QString& application, const QString& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("Inhibit " + application.toStdString() + " " + reason.toStdString());
    return cookie_;
}

void FakeScreenSaver::UnInhibit(uint cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("UnInhibit " + std::to_string(cookie));
}

}  // namespace zunvo::test

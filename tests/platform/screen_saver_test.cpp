#include "platform/screen_saver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

// Each case runs in its own process (as ctest runs them): the bus support
// does not survive its first application object.

// The screen-saver service of a desktop session, as far as we use it.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("Inhibit " + application.toStdString() + " " + reason.toStdString());
        return 17;
    }
    void UnInhibit(uint cookie) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("UnInhibit " + std::to_string(cookie));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class ScreenSaver : public ::testing::Test {
protected:
    test::ScopedTestHome home_;
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

TEST_F(ScreenSaver, WithoutASessionBusEverythingFailsQuietly) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_.root() / "no-bus").string()).c_str(),
           1);
    const auto start = std::chrono::steady_clock::now();
    {
        ScreenSaverInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.Inhibit("playing"));
        EXPECT_FALSE(inhibitor.IsInhibited());
        inhibitor.Release();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ScreenSaver, InhibitsThroughTheSessionServiceAndReleasesOnce) {
    const auto socket = home_.root() / "bus";
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                              QString::fromStdString("--address=unix:path=" + socket.string())});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);

    {
        // The bus is there, the service is not.
        ScreenSaverInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.Inhibit("playing"));
    }

    QThread serviceThread;
    serviceThread.start();
    FakeScreenSaver service;
    service.moveToThread(&serviceThread);
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "fake-session");
    ASSERT_TRUE(serviceBus.isConnected());
    ASSERT_TRUE(serviceBus.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/ScreenSaver", &service,
                                          QDBusConnection::ExportAllSlots));
    {
        ScreenSaverInhibitor inhibitor;
        EXPECT_TRUE(inhibitor.Inhibit("正在播放"));
        EXPECT_TRUE(inhibitor.Inhibit("again"));  // held already: no second inhibition
        EXPECT_TRUE(inhibitor.IsInhibited());
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.IsInhibited());
        inhibitor.Release();
        EXPECT_TRUE(inhibitor.Inhibit("second film"));
    }  // going away releases
    EXPECT_EQ(service.calls(),
              (std::vector<std::string>{"Inhibit zunvo影音 正在播放", "UnInhibit 17",
                                        "Inhibit zunvo影音 second film", "UnInhibit 17"}));

    serviceBus.unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus("fake-session");
    // Back to this thread (pushed from its own) before it is destroyed here.
    QThread* here = QThread::currentThread();
    QMetaObject::invokeMethod(
        &service, [&service, here] { service.moveToThread(here); }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    bus.kill();
    bus.waitForFinished(5000);
}

}  // namespace
}  // namespace zunvo::platform

#include "screen_saver_test.moc"

#pragma once

// A private D-Bus session bus for one test, and the desktop's screen-saver
// service on it.
#include <QObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zunvo::test {

// dbus-daemon listening in `folder`, named in DBUS_SESSION_BUS_ADDRESS while
// it lives (the variable stays set after it; each case runs in a process of
// its own).
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    const QString& Address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

// org.freedesktop.ScreenSaver on the bus at `address`, answering on a thread
// of its own with `cookie`, and recording every call as "Inhibit <application>
// <reason>" or "UnInhibit <cookie>".
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    FakeScreenSaver(const QString& address, uint cookie);
    ~FakeScreenSaver() override;

    // Whether the service name and object were taken on the bus.
    bool Registered() const { return registered_; }
    std::vector<std::string> calls() const;

public slots:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

private:
    const uint cookie_;
    bool registered_ = false;
    QThread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace zunvo::test

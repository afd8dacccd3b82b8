#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace zunvo::test {

// Runs the event loop until `done` holds or `milliseconds` pass; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a while (to let posted messages arrive).
inline void Pump(int milliseconds = 100) {
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace zunvo::test

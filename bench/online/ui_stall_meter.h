#pragma once

// What the UI-thread benches share: a meter of how late the UI thread runs
// a 5 ms timer, and a loop that runs the events until a condition holds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

namespace zunvo::bench {

// How late the UI thread runs a 5 ms timer, at worst, while it is measuring.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kInterval);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (measuring_ && last_ > 0) {
                worst_ = std::max(worst_, (now - last_) / 1e6 - kInterval);
            }
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    void Begin() {
        worst_ = 0;
        last_ = clock_.nsecsElapsed();
        measuring_ = true;
    }
    double End() {
        measuring_ = false;
        return worst_;
    }

private:
    static constexpr int kInterval = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    bool measuring_ = false;
    double worst_ = 0;
};

// Runs this thread's events until `done` holds or `limit` has passed.
inline void Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace zunvo::bench

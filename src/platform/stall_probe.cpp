#include "platform/stall_probe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/text.h"

namespace zunvo::platform {

namespace {
using Clock = std::chrono::steady_clock;

// Marks made by StallScope on the probe's thread since the pass began.
thread_local std::string* tMarks = nullptr;

long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string Describe(QObject* receiver, QEvent* event) {
    std::string text = receiver ? receiver->metaObject()->className() : "?";
    if (receiver && !receiver->objectName().isEmpty()) {
        text += "(" + receiver->objectName().toStdString() + ")";
    }
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    text += " ";
    text += type ? type : std::to_string(static_cast<int>(event->type()));
    return text;
}
}  // namespace

struct StallProbe::Writer {
    std::FILE* file = nullptr;
    const std::atomic<std::int64_t>* passStart = nullptr;
    std::int64_t reportedPass = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> lines;
    bool stop = false;
    int pending = 0;
    std::condition_variable drained;
    std::thread thread;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait_for(lock, std::chrono::milliseconds(250),
                          [this] { return stop || !lines.empty(); });
            WatchForFreeze();
            while (!lines.empty()) {
                std::string line = std::move(lines.front());
                lines.pop_front();
                lock.unlock();
                std::fputs(line.c_str(), file);
                std::fflush(file);
                lock.lock();
                --pending;
            }
            drained.notify_all();
            if (stop) {
                return;
            }
        }
    }

    // Called with the mutex held: a pass running for kFreezeReport gets one
    // line while it still runs.
    void WatchForFreeze() {
        const std::int64_t start = passStart ? passStart->load() : 0;
        if (start == 0 || start == reportedPass) {
            return;
        }
        const auto running = Clock::now().time_since_epoch().count() - start;
        if (running < std::chrono::duration_cast<Clock::duration>(kFreezeReport).count()) {
            return;
        }
        reportedPass = start;
        lines.push_back(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() +
                        " freeze: the UI thread has been busy for " +
                        std::to_string(Ms(Clock::duration(running))) + " ms and is still busy\n");
        ++pending;
    }
};

std::unique_ptr<StallProbe> StallProbe::FromEnvironment() {
    const char* path = std::getenv(kEnvironmentVariable);
    if (!path || !*path) {
        return nullptr;
    }
    std::chrono::milliseconds limit = kDefaultLimit;
    if (const auto value = ParsePositiveNumber(std::getenv(kLimitVariable));
        value && *value <= 60000) {
        limit = std::chrono::milliseconds(*value);
    }
    auto probe = std::make_unique<StallProbe>(path, limit);
    if (!probe->IsOpen()) {
        std::fprintf(stderr, "%s: cannot open %s for writing; no stall log\n", kEnvironmentVariable,
                     path);
        return nullptr;
    }
    return probe;
}

StallProbe::StallProbe(const std::string& logPath, std::chrono::milliseconds limit)
    : limit_(limit), writer_(std::make_unique<Writer>()) {
    writer_->file = std::fopen(logPath.c_str(), "a");
    if (!writer_->file) {
        return;
    }
    writer_->passStart = &passStartTicks_;
    writer_->thread = std::thread([w = writer_.get()] { w->Run(); });
    tMarks = &marks_;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &StallProbe::OnAwake,
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &StallProbe::OnAboutToBlock, Qt::DirectConnection);
    }
    busy_ = true;
    MarkPassStart(Clock::now());
}

void StallProbe::MarkPassStart(Clock::time_point start) {
    passStart_ = start;
    passStartTicks_.store(start.time_since_epoch().count());
}

StallProbe::~StallProbe() {
    if (tMarks == &marks_) {
        tMarks = nullptr;
    }
    if (writer_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(writer_->mutex);
            writer_->stop = true;
        }
        writer_->wake.notify_all();
        writer_->thread.join();
    }
    if (writer_->file) {
        std::fclose(writer_->file);
    }
}

bool StallProbe::IsOpen() const {
    return writer_->file != nullptr;
}

void StallProbe::Flush() {
    if (!writer_->thread.joinable()) {
        return;
    }
    std::unique_lock<std::mutex> lock(writer_->mutex);
    writer_->drained.wait(lock, [this] { return writer_->pending == 0; });
}

void StallProbe::OnAwake() {
    if (!busy_) {
        busy_ = true;
        MarkPassStart(Clock::now());
    }
}

void StallProbe::CloseEvent(Clock::time_point now) {
    if (currentEvent_.empty()) {
        return;
    }
    const auto took = now - eventStart_;
    if (took > slowestTime_) {
        slowestTime_ = took;
        slowestEvent_ = currentEvent_;
    }
    currentEvent_.clear();
}

bool StallProbe::eventFilter(QObject* watched, QEvent* event) {
    // Only events of this thread; the next event handed out in the same pass
    // ends the previous one (nested events count towards their outer one
    // while it has not ended).
    if (QThread::currentThread() == thread()) {
        const auto now = Clock::now();
        if (!busy_) {
            busy_ = true;
            MarkPassStart(now);
        }
        if (currentEvent_.empty() || now - eventStart_ > std::chrono::milliseconds(1)) {
            CloseEvent(now);
            currentEvent_ = Describe(watched, event);
            eventStart_ = now;
        }
        ++eventsInPass_;
    }
    return false;
}

void StallProbe::OnAboutToBlock() {
    if (!busy_) {
        return;
    }
    const auto now = Clock::now();
    CloseEvent(now);
    const auto took = now - passStart_;
    if (took > limit_) {
        const auto ms = std::chrono::milliseconds(Ms(took));
        std::string cause = slowestEvent_.empty()
                                ? std::string("(no event: loop start-up)")
                                : slowestEvent_ + " " + std::to_string(Ms(slowestTime_)) + " ms";
        if (!marks_.empty()) {
            cause += " [" + marks_ + "]";
        }
        ++stalls_;
        if (ms > longest_) {
            longest_ = ms;
            longestCause_ = cause;
        }
        std::string line =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() + " stall " +
            std::to_string(ms.count()) + " ms, " + std::to_string(eventsInPass_) +
            " events, slowest: " + cause + "\n";
        {
            std::lock_guard<std::mutex> lock(writer_->mutex);
            writer_->lines.push_back(std::move(line));
            ++writer_->pending;
        }
        writer_->wake.notify_all();
    }
    busy_ = false;
    passStartTicks_.store(0);
    marks_.clear();
    slowestEvent_.clear();
    slowestTime_ = {};
    eventsInPass_ = 0;
}

StallScope::StallScope(const char* what) {
    if (tMarks) {
        if (!tMarks->empty()) {
            *tMarks += "; ";
        }
        *tMarks += what;
    }
}

StallScope::~StallScope() = default;

}  // namespace zunvo::platform

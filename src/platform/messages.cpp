#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcMessages, "zunvo.platform.messages")

namespace {

const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSentType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kCallType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedEvent : QEvent {
    PostedEvent(HWND w, UINT m, WPARAM wp, LPARAM lp)
        : QEvent(kPostedType), window(w), message(m), wParam(wp), lParam(lp) {}
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The reply slot of one cross-thread send. Whoever comes first (the handler,
// or the event being thrown away unhandled) settles it.
struct SendReply {
    std::promise<LRESULT> promise;
    std::atomic<bool> settled{false};
    void Settle(LRESULT result) {
        if (!settled.exchange(true)) {
            promise.set_value(result);
        }
    }
};

struct SentEvent : QEvent {
    SentEvent(HWND w, UINT m, WPARAM wp, LPARAM lp, std::shared_ptr<SendReply> r)
        : QEvent(kSentType), window(w), message(m), wParam(wp), lParam(lp), reply(std::move(r)) {}
    // A send whose event is discarded (its thread ended) releases the sender.
    ~SentEvent() override { reply->Settle(0); }
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<SendReply> reply;
};

struct CallEvent : QEvent {
    explicit CallEvent(std::function<void()> c) : QEvent(kCallType), call(std::move(c)) {}
    std::function<void()> call;
};

class ThreadReceiver;

struct WindowEntry {
    MessageTarget* target;
    QThread* thread;
    ThreadReceiver* receiver;
};

// All handles and the receiver of every thread that owns windows. Events are
// posted under the lock, so a receiver cannot be deleted mid-post.
struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, WindowEntry> windows;
    std::map<std::pair<HWND, UINT_PTR>, bool> timers;  // timers that are set
    HWND nextHandle = 0x10000;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every thread's receiver
    return *registry;
}

std::optional<WindowEntry> Lookup(HWND window) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.windows.find(window);
    if (found == registry.windows.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool TimerIsSet(HWND window, UINT_PTR id) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.timers.count({window, id}) > 0;
}

LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Delivery happens on the owning thread, the only thread that may
    // unregister the window, so the target stays alive through the call.
    const auto entry = Lookup(window);
    if (!entry || entry->thread != QThread::currentThread()) {
        return 0;
    }
    return entry->target->HandleMessage(message, wParam, lParam);
}

// One per thread that owns windows: receives their posted and sent messages
// and owns their timers.
class ThreadReceiver : public QObject {
public:
    using QObject::QObject;

    void StartTimer(HWND window, UINT_PTR id, UINT milliseconds) {
        auto& timer = timers_[{window, id}];
        if (!timer) {
            timer = std::make_unique<QTimer>();
            QObject::connect(timer.get(), &QTimer::timeout, this, [this, window, id] {
                // Killed from another thread (the stop is still queued) or
                // its window is gone: no more ticks.
                if (!TimerIsSet(window, id)) {
                    StopTimer(window, id);
                    return;
                }
                Deliver(window, WM_TIMER, id, 0);
            });
        }
        // The shortest and longest periods the Windows timer accepts.
        timer->start(static_cast<int>(std::clamp<UINT>(milliseconds, 10, 0x7FFFFFFF)));
    }

    void StopTimer(HWND window, UINT_PTR id) {
        const auto found = timers_.find({window, id});
        if (found != timers_.end()) {
            found->second->stop();
            // The timer may be the one calling us; let it finish first.
            found->second.release()->deleteLater();
            timers_.erase(found);
        }
    }

    void StopTimersOf(HWND window) {
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->first.first == window) {
                it->second->stop();
                it->second.release()->deleteLater();
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == kPostedType) {
            auto* posted = static_cast<PostedEvent*>(event);
            Deliver(posted->window, posted->message, posted->wParam, posted->lParam);
            return true;
        }
        if (event->type() == kSentType) {
            auto* sent = static_cast<SentEvent*>(event);
            sent->reply->Settle(Deliver(sent->window, sent->message, sent->wParam, sent->lParam));
            return true;
        }
        if (event->type() == kCallType) {
            static_cast<CallEvent*>(event)->call();
            return true;
        }
        return QObject::event(event);
    }

private:
    std::map<std::pair<HWND, UINT_PTR>, std::unique_ptr<QTimer>> timers_;
};

// The receiver of the calling thread, made on first use and removed when the
// thread ends.
class ReceiverSlot {
public:
    ~ReceiverSlot() {
        if (!receiver_) {
            return;
        }
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // The thread ends: its windows and their timers go with it.
        for (auto it = registry.windows.begin(); it != registry.windows.end();) {
            if (it->second.receiver != receiver_.get()) {
                ++it;
                continue;
            }
            const HWND window = it->first;
            for (auto timer = registry.timers.begin(); timer != registry.timers.end();) {
                timer =
                    timer->first.first == window ? registry.timers.erase(timer) : std::next(timer);
            }
            it = registry.windows.erase(it);
        }
        receiver_.reset();
    }
    ThreadReceiver* Get() {
        if (!receiver_) {
            receiver_ = std::make_unique<ThreadReceiver>();
        }
        return receiver_.get();
    }
    ThreadReceiver* Existing() const { return receiver_.get(); }

private:
    std::unique_ptr<ThreadReceiver> receiver_;
};

thread_local ReceiverSlot tlsReceiver;

// Runs `call` on the thread of `window`'s receiver: at once when that is the
// calling thread, else queued. False when the handle does not exist.
bool RunOnOwner(HWND window, std::function<void(ThreadReceiver*)> call) {
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    const auto found = registry.windows.find(window);
    if (found == registry.windows.end()) {
        return false;
    }
    ThreadReceiver* receiver = found->second.receiver;
    if (found->second.thread == QThread::currentThread()) {
        lock.unlock();
        call(receiver);
        return true;
    }
    QCoreApplication::postEvent(
        receiver, new CallEvent([receiver, call = std::move(call)] { call(receiver); }));
    return true;
}

}  // namespace

HWND RegisterWindow(MessageTarget* target) {
    if (!target) {
        return 0;
    }
    ThreadReceiver* receiver = tlsReceiver.Get();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const HWND handle = registry.nextHandle;
    registry.nextHandle += 4;  // handles are never handed out twice
    registry.windows.emplace(handle, WindowEntry{target, QThread::currentThread(), receiver});
    return handle;
}

void UnregisterWindow(HWND window) {
    ThreadReceiver* receiver = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.windows.find(window);
        if (found == registry.windows.end()) {
            return;
        }
        if (found->second.thread != QThread::currentThread()) {
            qCWarning(lcMessages) << "window" << window << "unregistered from a foreign thread";
        }
        receiver = found->second.receiver;
        registry.windows.erase(found);
        for (auto it = registry.timers.begin(); it != registry.timers.end();) {
            it = it->first.first == window ? registry.timers.erase(it) : std::next(it);
        }
    }
    if (receiver == tlsReceiver.Existing()) {
        receiver->StopTimersOf(window);
    }
    // Timers of a window unregistered elsewhere stop at their next tick.
}

bool IsWindow(HWND window) {
    return Lookup(window).has_value();
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.windows.find(window);
    if (found == registry.windows.end()) {
        return false;
    }
    QCoreApplication::postEvent(found->second.receiver,
                                new PostedEvent(window, message, wParam, lParam));
    return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto reply = std::make_shared<SendReply>();
    std::future<LRESULT> result = reply->promise.get_future();
    {
        Registry& registry = TheRegistry();
        std::unique_lock<std::mutex> lock(registry.mutex);
        const auto found = registry.windows.find(window);
        if (found == registry.windows.end()) {
            return 0;
        }
        if (found->second.thread == QThread::currentThread()) {
            MessageTarget* target = found->second.target;
            lock.unlock();
            return target->HandleMessage(message, wParam, lParam);
        }
        QCoreApplication::postEvent(found->second.receiver,
                                    new SentEvent(window, message, wParam, lParam, reply),
                                    Qt::HighEventPriority);
    }
    // While waiting, this thread still answers messages sent to its own
    // windows, so two threads sending to each other do not lock up; and a
    // window that goes away releases its senders.
    ThreadReceiver* own = tlsReceiver.Existing();
    for (;;) {
        if (result.wait_for(std::chrono::milliseconds(own ? 2 : 20)) == std::future_status::ready) {
            return result.get();
        }
        if (own) {
            QCoreApplication::sendPostedEvents(own, kSentType);
        }
        if (!IsWindow(window)) {
            reply->Settle(0);
            return result.get();
        }
    }
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
    if (id == 0) {
        return 0;
    }
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.windows.find(window) == registry.windows.end()) {
            return 0;
        }
        registry.timers[{window, id}] = true;
    }
    const bool ok = RunOnOwner(window, [window, id, milliseconds](ThreadReceiver* receiver) {
        receiver->StartTimer(window, id, milliseconds);
    });
    return ok ? id : 0;
}

bool KillTimer(HWND window, UINT_PTR id) {
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.timers.erase({window, id}) == 0) {
            return false;
        }
    }
    RunOnOwner(window, [window, id](ThreadReceiver* receiver) { receiver->StopTimer(window, id); });
    return true;
}

void PostQuitMessage(int exitCode) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    // Queued, so messages posted before it are handled first and a quit
    // posted before the loop starts still ends it.
    QMetaObject::invokeMethod(
        app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

int RunMessageLoop() {
    if (!QCoreApplication::instance()) {
        return 0;
    }
    return QCoreApplication::exec();
}

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunOnUiThread(std::function<void()> call, bool wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsUiThread()) {
        // Without an application there is no other thread to run it on.
        if (call) {
            call();
        }
        return;
    }
    if (!wait) {
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        return;
    }
    // The waiter is settled when the call has run, and also when the call is
    // thrown away unrun (the application ends first): the last copy of the
    // queued call going away settles it, so the caller is never stuck.
    struct Waiter {
        std::promise<void> promise;
        std::atomic<bool> settled{false};
        void Settle() {
            if (!settled.exchange(true)) {
                promise.set_value();
            }
        }
        ~Waiter() { Settle(); }
    };
    auto waiter = std::make_shared<Waiter>();
    std::future<void> finished = waiter->promise.get_future();
    QMetaObject::invokeMethod(
        app,
        [waiter, call = std::move(call)] {
            if (call) {
                call();
            }
            waiter->Settle();
        },
        Qt::QueuedConnection);
    waiter.reset();
    finished.wait();
}

}  // namespace zunvo::platform

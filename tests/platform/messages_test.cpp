/*
 * Tests the window-message emulation: an object registered with RegisterWindow gets a handle that
 * is never reused. PostMessage, SendMessage, timers and quit messages reach that object on the
 * thread that registered it, with Qt events as the queue. Posts wait for the event loop. A send
 * runs at once on the owning thread; from any other thread it blocks the sender until the handler
 * returns, or until the window goes, which releases the sender with 0. Every test needs the
 * fixture's QCoreApplication and pumps events on the thread that owns the window.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/client_messages.h"
#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;

// One delivered message and the thread that ran its handler, used to check that delivery happens
// on the owning thread.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    QThread* thread;
};

// A fake window that records what reaches it and answers with `reply`.
class RecordingWindow : public MessageTarget {
public:
    RecordingWindow() : handle_(RegisterWindow(this)) {}
    ~RecordingWindow() override { UnregisterWindow(handle_); }

    // The arrival is recorded under the lock before reply runs, so a handler that blocks or sends
    // onward is already counted.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back({message, wParam, lParam, QThread::currentThread()});
        }
        // Without a reply the handler answers 0.
        return reply ? reply(message, wParam, lParam) : 0;
    }

    HWND handle() const { return handle_; }
    std::vector<Received> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Counts on a copy taken under the lock, so ticks that arrive meanwhile are not seen.
    std::size_t count(UINT message) const {
        std::size_t n = 0;
        for (const auto& r : received()) {
            n += r.message == message;
        }
        return n;
    }

    std::function<LRESULT(UINT, WPARAM, LPARAM)> reply;

private:
    HWND handle_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

class Messages : public ::testing::Test {
protected:
    // argc and argv must outlive the application, so they are members declared before app_.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

TEST_F(Messages, PostedMessagesArriveLaterInOrderOnTheOwningThread) {
    RecordingWindow window;
    // One post from this thread and 100 from a worker: none may run before events are pumped, and
    // all 101 then arrive in posting order, each on this thread.
    ASSERT_TRUE(PostMessage(window.handle(), UM_BUFFERING, 1, 2));
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            PostMessage(window.handle(), UM_PAGEPROGRESS, static_cast<WPARAM>(i), -i);
        }
    });
    worker.join();
    EXPECT_TRUE(window.received().empty()) << "a post never runs the handler at once";
    ASSERT_TRUE(PumpUntil([&] { return window.received().size() == 101; }, 5s));
    const auto got = window.received();
    EXPECT_EQ(got[0].message, UM_BUFFERING);
    EXPECT_EQ(got[0].wParam, 1u);
    EXPECT_EQ(got[0].lParam, 2);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i + 1].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(got[i + 1].lParam, -i);
        EXPECT_EQ(got[i + 1].thread, QThread::currentThread());
    }
}

TEST_F(Messages, SendOnTheOwningThreadCallsAtOnce) {
    RecordingWindow window;
    window.reply = [](UINT, WPARAM w, LPARAM l) { return static_cast<LRESULT>(w) * 10 + l; };
    // On the owning thread the handler runs inside SendMessage: 4*10 + 2 = 42, with no pumping.
    EXPECT_EQ(SendMessage(window.handle(), UM_RESOLVED, 4, 2), 42);
    EXPECT_EQ(window.received().size(), 1u);
}

TEST_F(Messages, CrossThreadSendBlocksUntilHandledAndReturnsTheResult) {
    RecordingWindow window;
    std::atomic<bool> handled{false};
    // The 50 ms sleep gives a sender that returned early time to read handled as false; the answer
    // 7 + 1000 = 1007 comes back to the worker.
    window.reply = [&](UINT, WPARAM w, LPARAM) {
        std::this_thread::sleep_for(50ms);
        handled = true;
        return static_cast<LRESULT>(w + 1000);
    };
    std::atomic<bool> sawHandled{false};
    // -1 marks that no answer has come yet; the handler never returns it here.
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] {
        result = SendMessage(window.handle(), UM_RESOLVINGMAGNET, 7, 0);
        sawHandled = handled.load();
    });
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }, 5s));
    worker.join();
    EXPECT_EQ(result, 1007);
    EXPECT_TRUE(sawHandled) << "the sender went on before the handler finished";
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].thread, QThread::currentThread());
}

TEST_F(Messages, SentTextIsValidDuringTheSend) {
    RecordingWindow window;
    std::string seen;
    window.reply = [&](UINT, WPARAM, LPARAM l) {
        // The pointer is read during the send; the worker overwrites its text only after
        // SendMessage returns, so the copy must hold the original text.
        seen = reinterpret_cast<const char*>(l);
        return 1;
    };
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::string text = "magnet:?xt=urn:btih:影音";
        SendMessage(window.handle(), UM_NAVIGATE, 0, reinterpret_cast<LPARAM>(text.c_str()));
        text.assign(text.size(), 'x');  // the sender owns the text again
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_EQ(seen, "magnet:?xt=urn:btih:影音");
}

TEST_F(Messages, MessagesToAVanishedHandleAreDropped) {
    HWND old = 0;
    std::vector<Received> seen;
    {
        RecordingWindow window;
        old = window.handle();
        ASSERT_TRUE(PostMessage(old, UM_MEDIAOPENED, 0, 0));  // queued, then the window goes
    }
    // Once the window is destroyed its handle is invalid: posts fail, sends from any thread return
    // 0, and the message queued before is not delivered to the next window.
    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(PostMessage(old, UM_MEDIAOPENED, 0, 0));
    EXPECT_EQ(SendMessage(old, UM_MEDIAOPENED, 0, 0), 0);
    std::atomic<LRESULT> fromWorker{-1};
    std::thread worker([&] { fromWorker = SendMessage(old, UM_MEDIAOPENED, 0, 0); });
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    RecordingWindow next;
    EXPECT_NE(next.handle(), old) << "handles are never reused";
    PumpFor(100ms);
    EXPECT_TRUE(next.received().empty());
}

TEST_F(Messages, HandlesAreNeverReused) {
    std::set<HWND> seen;
    // Each window lives for one iteration only, yet all 500 handles differ, are non-zero and stop
    // being valid once their window is gone; a null target gets handle 0.
    for (int i = 0; i < 500; ++i) {
        RecordingWindow window;
        EXPECT_NE(window.handle(), 0u);
        EXPECT_TRUE(seen.insert(window.handle()).second);
        EXPECT_TRUE(IsWindow(window.handle()));
    }
    for (HWND handle : seen) {
        EXPECT_FALSE(IsWindow(handle));
    }
    EXPECT_EQ(RegisterWindow(nullptr), 0u);
}

TEST_F(Messages, ASenderIsReleasedWhenTheWindowGoesWhileItWaits) {
    auto window = std::make_unique<RecordingWindow>();
    const HWND handle = window->handle();
    std::promise<LRESULT> result;
    auto answer = result.get_future();
    std::thread worker([&] { result.set_value(SendMessage(handle, UM_RESOLVED, 1, 1)); });
    // The UI thread is busy (no events run) and then destroys the window.
    std::this_thread::sleep_for(100ms);
    window.reset();
    // Destroying the window must release the waiting sender with 0 within two seconds, even though
    // this thread never served its request.
    ASSERT_EQ(answer.wait_for(2s), std::future_status::ready) << "the sender is stuck";
    EXPECT_EQ(answer.get(), 0);
    worker.join();
}

TEST_F(Messages, ManySendersSurviveTheWindowGoingAwayMidStream) {
    auto window = std::make_unique<RecordingWindow>();
    window->reply = [](UINT, WPARAM w, LPARAM) { return static_cast<LRESULT>(w); };
    const HWND handle = window->handle();
    std::atomic<int> answered{0};
    std::atomic<int> dropped{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
        senders.emplace_back([&, t] {
            // Each sender starts at 1, so an answer, which echoes i, is never confused with the 0
            // a dropped send returns; 8 threads times 300 sends make 2400 results.
            for (int i = 1; i <= 300; ++i) {
                PostMessage(handle, WM_USER, static_cast<WPARAM>(i), t);
                const LRESULT result = SendMessage(handle, WM_USER + 1, static_cast<WPARAM>(i), t);
                (result == i ? answered : dropped)++;
            }
            ++finished;
        });
    }
    // Serve for a while, then destroy the window while the senders still run.
    PumpUntil([&] { return answered > 200; }, 5000ms);
    window.reset();
    // Every sender must still finish after the window goes, whether its sends were answered or
    // dropped.
    ASSERT_TRUE(PumpUntil([&] { return finished == 8; }, 10000ms)) << "a sender is stuck";
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_GT(answered, 200);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(answered + dropped, 8 * 300);
    PumpFor(50ms);  // posted messages left in the queue are dropped, not delivered to freed memory
}

TEST_F(Messages, ThreadsThatSendToEachOtherDoNotLockUp) {
    RecordingWindow uiWindow;
    uiWindow.reply = [](UINT, WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); };
    std::promise<HWND> workerHandle;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        QEventLoop loop;  // gives this thread an event dispatcher
        RecordingWindow workerWindow;
        // Answers by asking the UI window, while the UI thread waits for it.
        workerWindow.reply = [&](UINT, WPARAM w, LPARAM) {
            return SendMessage(uiWindow.handle(), WM_USER, w, 0) + 1;
        };
        workerHandle.set_value(workerWindow.handle());
        // Served until the test is done; a sender left waiting when the
        // worker gives up is released with 0, which the test reports.
        PumpUntil([&] { return stop.load(); }, 30s);
    });
    const HWND target = workerHandle.get_future().get();
    // The UI thread blocks on the worker, whose handler sends back to the UI window; the UI thread
    // must serve that send while it waits, giving 20*2 + 1 = 41.
    EXPECT_EQ(SendMessage(target, WM_USER, 20, 0), 41);
    stop = true;
    worker.join();
}

TEST_F(Messages, WindowsOfAThreadThatEndedAreGone) {
    // Made on the worker, which ends without unregistering it; the object
    // itself outlives the thread here.
    std::unique_ptr<RecordingWindow> window;
    std::thread worker([&] {
        QEventLoop loop;
        window = std::make_unique<RecordingWindow>();
        // The timer is set so that its removal along with the thread can be checked.
        SetTimer(window->handle(), 9, 10);
    });
    worker.join();
    const HWND orphan = window->handle();
    // A window whose thread ended without unregistering it is gone: it is not a window, posts fail
    // and sends return 0.
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(orphan, WM_USER, 0, 0), 0);
    EXPECT_FALSE(KillTimer(orphan, 9)) << "its timer went with it";
}

TEST_F(Messages, TimersDeliverTheirIdUntilKilled) {
    RecordingWindow window;
    // SetTimer returns the id it was given, and every tick is a WM_TIMER carrying its id; both ids
    // must appear among at least six ticks.
    EXPECT_EQ(SetTimer(window.handle(), 1, 20), 1u);
    EXPECT_EQ(SetTimer(window.handle(), 7, 20), 7u);
    ASSERT_TRUE(PumpUntil([&] { return window.received().size() >= 6; }, 5s));
    std::set<WPARAM> ids;
    for (const auto& r : window.received()) {
        EXPECT_EQ(r.message, WM_TIMER);
        ids.insert(r.wParam);
    }
    EXPECT_EQ(ids, (std::set<WPARAM>{1, 7}));

    EXPECT_TRUE(KillTimer(window.handle(), 1));
    EXPECT_TRUE(KillTimer(window.handle(), 7));
    EXPECT_FALSE(KillTimer(window.handle(), 7)) << "already killed";
    PumpFor(30ms);  // a tick already queued may still arrive
    const std::size_t after = window.received().size();
    // After the grace period the count must not grow over 150 ms.
    PumpFor(150ms);
    EXPECT_EQ(window.received().size(), after) << "a killed timer still fires";
}

TEST_F(Messages, SettingAnExistingTimerRestartsItWithTheNewPeriod) {
    RecordingWindow window;
    ASSERT_EQ(SetTimer(window.handle(), 2, 60000), 2u);
    // If the 60-second period were kept, three ticks could not arrive within the two-second limit.
    ASSERT_EQ(SetTimer(window.handle(), 2, 20), 2u);  // same id: one timer, new period
    ASSERT_TRUE(PumpUntil([&] { return window.count(WM_TIMER) >= 3; }, 2000ms));
    EXPECT_TRUE(KillTimer(window.handle(), 2));
    EXPECT_FALSE(KillTimer(window.handle(), 2)) << "there was only one timer";
}

TEST_F(Messages, TimerRulesForBadHandlesAndIds) {
    // SetTimer returns 0 for this handle and for id 0, and KillTimer returns false for an id that
    // was never set.
    EXPECT_EQ(SetTimer(0x7777777, 1, 10), 0u);
    EXPECT_FALSE(KillTimer(0x7777777, 1));
    RecordingWindow window;
    EXPECT_EQ(SetTimer(window.handle(), 0, 10), 0u);
    EXPECT_FALSE(KillTimer(window.handle(), 3));
}

TEST_F(Messages, ATimerStopsWithItsWindow) {
    HWND handle = 0;
    std::atomic<int> ticks{0};
    {
        RecordingWindow window;
        // The comma expression counts the tick and answers 0.
        window.reply = [&](UINT, WPARAM, LPARAM) { return ++ticks, 0; };
        handle = window.handle();
        ASSERT_EQ(SetTimer(handle, 5, 10), 5u);
        ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }, 5s));
    }
    PumpFor(100ms);  // would crash or count on a dead window
    // The timer went with its window, so there is nothing left to kill.
    EXPECT_FALSE(KillTimer(handle, 5));
}

TEST_F(Messages, SetTimerFromAnotherThreadRunsOnTheOwningThread) {
    RecordingWindow window;
    // Set from a worker, the timer still fires on this thread, and a kill from another worker
    // stops it once any tick already queued has drained.
    std::thread worker([&] { EXPECT_EQ(SetTimer(window.handle(), 3, 10), 3u); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return window.count(WM_TIMER) >= 2; }, 5s));
    EXPECT_EQ(window.received()[0].thread, QThread::currentThread());
    std::thread killer([&] { EXPECT_TRUE(KillTimer(window.handle(), 3)); });
    killer.join();
    PumpFor(50ms);
    const std::size_t after = window.count(WM_TIMER);
    PumpFor(100ms);
    EXPECT_EQ(window.count(WM_TIMER), after);
}

TEST_F(Messages, QuitEndsTheLoopAfterEarlierMessages) {
    RecordingWindow window;
    window.reply = [](UINT message, WPARAM, LPARAM) {
        if (message == WM_CLOSE) {
            PostQuitMessage(3);
        }
        return 0;
    };
    PostMessage(window.handle(), UM_SHOWMAIN, 0, 0);
    PostMessage(window.handle(), WM_CLOSE, 0, 0);
    // RunMessageLoop delivers the earlier UM_SHOWMAIN and WM_CLOSE and returns the code given to
    // PostQuitMessage, here 3.
    EXPECT_EQ(RunMessageLoop(), 3);
    ASSERT_EQ(window.received().size(), 2u);
    EXPECT_EQ(window.received()[0].message, UM_SHOWMAIN);

    PostQuitMessage(0);  // posted before the loop runs: still ends it
    EXPECT_EQ(RunMessageLoop(), 0);
}

TEST_F(Messages, RunOnUiThreadRunsThereAndWaitsWhenAsked) {
    EXPECT_TRUE(IsUiThread());
    bool ranInline = false;
    // With false the call is not waited for, but on the UI thread it still runs before
    // RunOnUiThread returns.
    RunOnUiThread([&] { ranInline = true; }, false);
    EXPECT_TRUE(ranInline) << "on the UI thread the call runs at once";

    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> workerSawIt{false};
    std::atomic<bool> workerWasUi{true};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        workerWasUi = IsUiThread();
        // With true the worker waits until the call, which sleeps 30 ms, has run on this thread.
        RunOnUiThread(
            [&] {
                std::this_thread::sleep_for(30ms);
                ranOn = QThread::currentThread();
            },
            true);
        workerSawIt = ranOn.load() != nullptr;
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_FALSE(workerWasUi);
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_TRUE(workerSawIt) << "the waiting caller went on before the call ran";

    std::atomic<int> queued{0};
    // From another thread, a call that is not waited for is queued and runs only when this thread
    // pumps events.
    std::thread poster([&] { RunOnUiThread([&] { ++queued; }, false); });
    poster.join();
    EXPECT_EQ(queued, 0);
    ASSERT_TRUE(PumpUntil([&] { return queued == 1; }, 5s));
}

}  // namespace
}  // namespace zunvo::platform

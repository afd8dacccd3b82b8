// A message posted from the UI thread to a window on a worker thread, whose
// handler posts the answer back to a window on the UI thread: the time until
// the answer is handled. Target: under 50 µs median.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>

#include "platform/messages.h"

namespace {

using namespace zunvo::platform;

class Echo : public MessageTarget {
public:
    HWND replyTo = 0;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM) override {
        PostMessage(replyTo, message, wParam + 1, 0);
        return 0;
    }
};

class Answer : public MessageTarget {
public:
    std::atomic<WPARAM> last{0};
    LRESULT HandleMessage(UINT, WPARAM wParam, LPARAM) override {
        last = wParam;
        return 0;
    }
};

void BM_PostMessageRoundTrip(benchmark::State& state) {
    Answer answer;
    const HWND answerWindow = RegisterWindow(&answer);

    std::promise<HWND> echoWindow;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        QEventLoop loop;
        Echo echo;
        echo.replyTo = answerWindow;
        const HWND handle = RegisterWindow(&echo);
        echoWindow.set_value(handle);
        while (!stop) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        UnregisterWindow(handle);
    });
    const HWND echo = echoWindow.get_future().get();

    QEventLoop loop;
    WPARAM sequence = 0;
    for (auto _ : state) {
        sequence += 2;
        PostMessage(echo, WM_USER, sequence, 0);
        while (answer.last.load() != sequence + 1) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    stop = true;
    PostMessage(echo, WM_USER, 0, 0);  // wakes the worker to see the flag
    worker.join();
    UnregisterWindow(answerWindow);
}
BENCHMARK(BM_PostMessageRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A cross-thread SendMessage: the caller blocks until the window's thread
// (running its event loop) handled it and returned the result.
void BM_SendMessageAcrossThreads(benchmark::State& state) {
    std::promise<HWND> targetWindow;
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        QEventLoop loop;
        Answer target;
        const HWND handle = RegisterWindow(&target);
        targetWindow.set_value(handle);
        while (!stop) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        UnregisterWindow(handle);
    });
    const HWND window = targetWindow.get_future().get();
    WPARAM sequence = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SendMessage(window, WM_USER, ++sequence, 0));
    }
    stop = true;
    PostMessage(window, WM_USER, 0, 0);
    owner.join();
}
BENCHMARK(BM_SendMessageAcrossThreads)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

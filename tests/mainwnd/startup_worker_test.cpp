// The start-up worker: its steps in order on one worker thread, their window
// work on the UI thread, and nothing reaching a window that has gone.
#include "mainwnd/startup_worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace zunvo::mainwnd {
namespace {

using namespace std::chrono_literals;

TEST(StartupWorker, StepsRunInOrderOffTheUiThreadAndHandTheirWindowWorkBack) {
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    QThread* const ui = QThread::currentThread();
    StartupWorker worker;
    for (const char* name : {"home page", "local lists", "stored login", "update check"}) {
        worker.Add(name, [&, name](const StartupUi& calls) {
            note(std::string(name) + (QThread::currentThread() == ui ? " on ui" : " on worker"));
            // A waiting call has run when Run returns.
            bool ran = false;
            EXPECT_TRUE(calls.Run([&] {
                ran = QThread::currentThread() == ui;
                note(std::string(name) + " window work");
            }));
            EXPECT_TRUE(ran);
        });
    }
    worker.Start();
    ASSERT_TRUE(test::PumpUntil(
        [&] {
            std::lock_guard lock(mutex);
            return events.size() == 8;
        },
        5s));
    EXPECT_EQ(events,
              (std::vector<std::string>{"home page on worker", "home page window work",
                                        "local lists on worker", "local lists window work",
                                        "stored login on worker", "stored login window work",
                                        "update check on worker", "update check window work"}));
}

TEST(StartupWorker, AfterTheWindowGoesNothingReachesIt) {
    auto firstRunning = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto windowWork = std::make_shared<std::atomic<int>>(0);
    auto laterSteps = std::make_shared<std::atomic<int>>(0);
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    {
        StartupWorker worker;
        worker.Add("slow", [=](const StartupUi& ui) {
            *firstRunning = true;
            while (!*release) {
                std::this_thread::sleep_for(5ms);
            }
            *dropped = !ui.Run([=] { ++*windowWork; });
        });
        worker.Add("later", [=](const StartupUi&) { ++*laterSteps; });
        worker.Start();
        ASSERT_TRUE(test::PollUntil([&] { return firstRunning->load(); }, 5s));
    }
    // The window and its worker's owner are gone; the step goes on.
    *release = true;
    EXPECT_TRUE(test::PollUntil([&] { return dropped->load(); }, 5s));
    test::PumpFor(100ms);
    EXPECT_EQ(*windowWork, 0);
    EXPECT_EQ(*laterSteps, 0);
}

}  // namespace
}  // namespace zunvo::mainwnd

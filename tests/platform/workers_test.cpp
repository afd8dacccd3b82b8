#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done) {
    return test::PollUntil(done, 5000ms, 1ms);
}

// Each case runs in its own process, so the one-way stop flag starts clear.
TEST(Workers, AreCountedWhileTheyRunAndUncountedHoweverTheyEnd) {
    std::atomic<bool> release{false};
    std::atomic<std::thread::id> ranOn{};
    for (int i = 0; i < 3; ++i) {
        StartWorker([&] {
            ranOn = std::this_thread::get_id();
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    StartWorker([] { throw std::runtime_error("boom"); });  // must not end the program
    StartWorker([] { throw 42; });
    StartWorker(nullptr);
    ASSERT_TRUE(WaitFor([] { return RunningWorkers() == 3; }));
    EXPECT_NE(ranOn.load(), std::this_thread::get_id());
    release = true;
    ASSERT_TRUE(WaitFor([] { return RunningWorkers() == 0; }));
    EXPECT_FALSE(ShutdownRequested());
}

TEST(Workers, ShutdownStopsWorkersThatWatchTheFlag) {
    std::atomic<int> stopped{0};
    for (int i = 0; i < 4; ++i) {
        StartWorker([&] {
            while (!ShutdownRequested()) {
                std::this_thread::sleep_for(1ms);
            }
            ++stopped;
        });
    }
    ASSERT_TRUE(WaitFor([] { return RunningWorkers() == 4; }));
    EXPECT_TRUE(RequestShutdownAndWait(2s));
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_EQ(stopped, 4);
    EXPECT_EQ(RunningWorkers(), 0);
}

TEST(Workers, ShutdownGivesUpOnAStuckWorkerAfterTheLimit) {
    std::atomic<bool> release{false};
    StartWorker([&] {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(WaitFor([] { return RunningWorkers() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RequestShutdownAndWait(200ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(RunningWorkers(), 1);
    release = true;
    ASSERT_TRUE(WaitFor([] { return RunningWorkers() == 0; }));
}

}  // namespace
}  // namespace zunvo::platform

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(OwnedWorkers, StopOnlyTheirOwnThreadAndAreJoinedByTheirOwner) {
    std::atomic<bool> otherSawStop{false};
    std::atomic<bool> releaseOther{false};
    StartWorker([&] {
        while (!releaseOther) {
            otherSawStop = otherSawStop || ShutdownRequested();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::atomic<bool> stoppedByFlag{false};
    {
        OwnedWorker worker([&] {
            while (!ShutdownRequested()) {
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(50ms);  // the owner must wait for this too
            stoppedByFlag = true;
        });
        ASSERT_TRUE(test::PollUntil([] { return RunningWorkers() == 2; }, 5s));
        EXPECT_FALSE(worker.Finished());
    }  // the owner goes: the worker is asked to stop and joined
    EXPECT_TRUE(stoppedByFlag);
    EXPECT_FALSE(ShutdownRequested()) << "the owner's stop is not the program's";
    releaseOther = true;
    ASSERT_TRUE(test::PollUntil([] { return RunningWorkers() == 0; }, 5s));
    EXPECT_FALSE(otherSawStop);
}

TEST(OwnedWorkers, ReportWhenTheirWorkHasReturned) {
    OwnedWorker worker([] { throw std::runtime_error("ends the work, not the program"); });
    ASSERT_TRUE(test::PollUntil([&] { return worker.Finished(); }, 5s));
    EXPECT_FALSE(worker.StopRequested());
    worker.RequestStop();
    EXPECT_TRUE(worker.StopRequested());
}

}  // namespace
}  // namespace zunvo::platform

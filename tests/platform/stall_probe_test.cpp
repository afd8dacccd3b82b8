#include "platform/stall_probe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

class StallProbeTest : public ::testing::Test {
protected:
    std::string LogPath() const { return (home_.root() / "stalls.log").string(); }
    std::string ReadLog() const {
        std::ifstream in(LogPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs `work` from a named timer on the event loop and waits until it ran.
    void RunFromTimer(const char* name, const std::function<void()>& work) {
        QTimer timer;
        timer.setObjectName(name);
        timer.setSingleShot(true);
        bool ran = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            work();
            ran = true;
        });
        timer.start(0);
        RunLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(200ms));
        ASSERT_TRUE(ran);
    }
    // A real event loop, which blocks between passes (as the client's does).
    static void RunLoopFor(std::chrono::milliseconds duration) {
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
    }

    test::ScopedTestHome home_;
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

TEST_F(StallProbeTest, LogsALongPassWithItsSlowestEventAndMarks) {
    StallProbe probe(LogPath());
    ASSERT_TRUE(probe.IsOpen());
    RunLoopFor(20ms);  // past the loop's own start
    const int before = probe.StallCount();

    RunFromTimer("quick-tick", [] { std::this_thread::sleep_for(5ms); });
    EXPECT_EQ(probe.StallCount(), before);

    RunFromTimer("history-loader", [] {
        StallScope scope("history load");
        std::this_thread::sleep_for(120ms);
    });
    probe.Flush();
    EXPECT_EQ(probe.StallCount(), before + 1);
    EXPECT_GE(probe.LongestStall(), 120ms);
    EXPECT_NE(probe.LongestCause().find("QTimer(history-loader) Timer"), std::string::npos)
        << probe.LongestCause();
    EXPECT_NE(probe.LongestCause().find("[history load]"), std::string::npos);

    const std::string log = ReadLog();
    EXPECT_NE(log.find(" stall "), std::string::npos) << log;
    EXPECT_NE(log.find("QTimer(history-loader)"), std::string::npos) << log;
    EXPECT_EQ(log.find("quick-tick"), std::string::npos) << log;

    // The mark belongs to its pass only.
    RunFromTimer("second", [] { std::this_thread::sleep_for(80ms); });
    probe.Flush();
    const std::string later = ReadLog().substr(log.size());
    EXPECT_NE(later.find("QTimer(second)"), std::string::npos) << later;
    EXPECT_EQ(later.find("history load"), std::string::npos) << later;
}

TEST_F(StallProbeTest, AFreezeIsLoggedWhileItLasts) {
    StallProbe probe(LogPath());
    RunLoopFor(20ms);
    bool seenDuringFreeze = false;
    RunFromTimer("frozen", [&] {
        const auto end = std::chrono::steady_clock::now() + StallProbe::kFreezeReport + 700ms;
        while (std::chrono::steady_clock::now() < end && !seenDuringFreeze) {
            std::this_thread::sleep_for(50ms);
            seenDuringFreeze = ReadLog().find(" freeze: ") != std::string::npos;
        }
    });
    probe.Flush();
    EXPECT_TRUE(seenDuringFreeze) << ReadLog();
    EXPECT_NE(ReadLog().find("QTimer(frozen)"), std::string::npos) << ReadLog();
}

TEST_F(StallProbeTest, TheEnvironmentTurnsItOn) {
    {
        test::ScopedEnv empty(StallProbe::kEnvironmentVariable, "");
        EXPECT_EQ(StallProbe::FromEnvironment(), nullptr);
    }
    {
        const std::string bad = (home_.root() / "missing-folder" / "x.log").string();
        test::ScopedEnv set(StallProbe::kEnvironmentVariable, bad);
        EXPECT_EQ(StallProbe::FromEnvironment(), nullptr);
    }
    test::ScopedEnv set(StallProbe::kEnvironmentVariable, LogPath());
    auto probe = StallProbe::FromEnvironment();
    ASSERT_NE(probe, nullptr);
    RunFromTimer("slow", [] { std::this_thread::sleep_for(70ms); });
    probe->Flush();
    EXPECT_NE(ReadLog().find("QTimer(slow)"), std::string::npos);
}

}  // namespace
}  // namespace zunvo::platform

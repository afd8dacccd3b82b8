// Ending a running client over the instance channel, and waiting for its
// process to be gone.
#include "update/running_client.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>

#include "platform/instance_channel.h"
#include "platform/messages.h"
#include "update_test_util.h"

// Declared here so StartSleep can pass the test's own environment to the spawned child.
extern char** environ;

namespace zunvo::update {
namespace {

namespace pf = zunvo::platform;

// Spawns `sleep` (looked up on PATH) as a direct child of this test with the given duration text,
// and returns its pid, or -1 when spawning fails, which is why callers assert a value above zero;
// the child stays unreaped until someone calls waitpid.
pid_t StartSleep(const char* seconds) {
    pid_t pid = -1;
    const char* argv[] = {"sleep", seconds, nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return -1;
    }
    return pid;
}

TEST(RunningClient, NothingToEndWhenNoClientRuns) {
    test::ScopedTestHome home;
    // The scoped home leaves nothing listening under the client window class, so the quit request
    // reaches nobody and kNotRunning comes back within the 200 ms limit.
    EXPECT_EQ(QuitRunningClient(std::chrono::milliseconds(200)), ClientQuit::kNotRunning);
}

TEST(RunningClient, TheQuitRequestIsAnsweredWithTheProcessAndEndsTheLoop) {
    test::ScopedTestHome home;
    pf::InstanceChannel channel;
    // Listening under kClientWindowClass makes this test process stand in for the running client.
    ASSERT_TRUE(channel.Listen(kClientWindowClass, 0));
    pid_t pid = 0;
    // SendQuit waits for the answer, so it runs on a thread of its own while this thread runs the
    // message loop that receives the request; `pid` is read only after the join.
    std::thread sender([&pid] { pf::SendQuit(kClientWindowClass, &pid); });
    // Without a handler of its own the instance ends its message loop, as
    // the tray menu's quit does. The timer only keeps a failure from hanging.
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        // Exit code 1 marks the timeout path, so it differs from the 0 that the quit request leads
        // to.
        pf::PostQuitMessage(1);
    });
    guard.start(10000);
    const int code = pf::RunMessageLoop();
    sender.join();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pid, getpid());
}

TEST(RunningClient, AClientThatDoesNotEndIsReportedInTime) {
    test::ScopedTestHome home;
    pf::InstanceChannel channel;
    bool asked = false;
    // The handler only records the request, so the loop goes on and the process looks like a
    // client that will not end.
    channel.SetQuitHandler([&asked] { asked = true; });  // and stays
    ASSERT_TRUE(channel.Listen(kClientWindowClass, 0));
    const auto before = std::chrono::steady_clock::now();
    // The request is delivered by this thread's loop, which RunOnWorker keeps pumping; with the
    // 500 ms limit the call gives up and reports kStillRunning.
    EXPECT_EQ(test::RunOnWorker([] { return QuitRunningClient(std::chrono::milliseconds(500)); }),
              ClientQuit::kStillRunning);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    test::PumpUntil([&asked] { return asked; }, std::chrono::seconds(5));
    EXPECT_TRUE(asked);
}

TEST(RunningClient, WaitsForAProcessToEndEvenBeforeItIsReaped) {
    const pid_t quick = StartSleep("0.1");
    ASSERT_GT(quick, 0);
    // The child is only a zombie after 0.1 s, because nobody reaps it; WaitForProcessEnd still has
    // to count that as ended.
    EXPECT_TRUE(WaitForProcessEnd(quick, std::chrono::seconds(10)));
    int status = 0;
    // waitpid still returning the pid shows that WaitForProcessEnd did not reap the child itself.
    EXPECT_EQ(waitpid(quick, &status, 0), quick) << "still ours to reap: it was not waited for";

    const pid_t slow = StartSleep("30");
    ASSERT_GT(slow, 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForProcessEnd(slow, std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    test::StopChildProcess(slow, std::chrono::seconds(2));
    EXPECT_TRUE(WaitForProcessEnd(slow, std::chrono::seconds(1))) << "a reaped process is gone";
}

}  // namespace
}  // namespace zunvo::update

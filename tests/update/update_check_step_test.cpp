// The update check as the main window's start-up worker runs it.
#include "mainwnd/update_check_step.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/deployment.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/http_test_server.h"
#include "update/update_wnd.h"
#include "update_test_util.h"

namespace zunvo::mainwnd {
namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;

// Fixture: members are built in declaration order, so server_ has its port before connectTo_ sends
// the service host's port 8080 there. The constructor records running version 30, and the observer
// counts each notice and closes it at once, so the step is never left waiting on a user.
class UpdateCheckStepTest : public ::testing::Test {
protected:
    UpdateCheckStepTest()
        : connectTo_("ZUNVO_CONNECT_TO", test::ConnectTo(pf::ServiceHost(), 8080, server_.port())) {
        pf::EnsureFolder(pf::DataFolder());
        pf::WritePrivateProfileString("Version", "VERSION", "30", pf::SettingsPath());
        update::CUpdateWnd::SetShownObserver([this](update::CUpdateWnd& notice) {
            ++shown_;
            notice.PostMessage(pf::WM_CLOSE);
        });
    }
    ~UpdateCheckStepTest() override { update::CUpdateWnd::SetShownObserver(nullptr); }

    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    test::ScopedEnv connectTo_;
    std::atomic<int> shown_{0};
};

TEST_F(UpdateCheckStepTest, ShowsTheNoticeFromTheWorkerAndThenLetsItEnd) {
    // Version 31 is above the recorded 30 and msg_type is 1, so the manifest calls for the notice.
    server_.serveBytes("/zazaderazud/update.txt", R"({"version":31,"msg_type":1})");
    std::atomic<bool> after{false};
    StartupWorker worker;
    worker.Add("update check", UpdateCheckStep(0, pf::SettingsPath()));
    // This step runs only after the update check step has returned, so waiting for it means the
    // notice was already shown and closed.
    worker.Add("after", [&after](const StartupUi&) { after = true; });
    worker.Start();
    ASSERT_TRUE(test::PumpUntil([&] { return after.load(); }, 30s));
    EXPECT_EQ(shown_, 1);
}

TEST_F(UpdateCheckStepTest, NothingIsShownOnceTheWindowIsGone) {
    // The manifest arrives after the window (and its worker) went.
    server_.serveBytes("/zazaderazud/update.txt", R"({"version":31,"msg_type":1})",
                       test::ServeOptions::Slow(20));
    {
        StartupWorker worker;
        worker.Add("update check", UpdateCheckStep(0, pf::SettingsPath()));
        worker.Start();
        // Leaving the block destroys the worker once the slowed request has reached the server but
        // before its reply.
        ASSERT_TRUE(server_.waitForRequests(1));
    }
    // Three seconds of pumping give a late reply the chance to show a notice.
    test::PumpFor(3s);
    EXPECT_EQ(shown_, 0);
}

}  // namespace
}  // namespace zunvo::mainwnd

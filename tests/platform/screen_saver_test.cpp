#include "platform/screen_saver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;

// Each case runs in its own process (as ctest runs them): the bus support
// does not survive its first application object.

class ScreenSaver : public ::testing::Test {
protected:
    test::ScopedTestHome home_;
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

TEST_F(ScreenSaver, WithoutASessionBusEverythingFailsQuietly) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_.root() / "no-bus").string()).c_str(),
           1);
    const auto start = std::chrono::steady_clock::now();
    {
        ScreenSaverInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.Inhibit("playing"));
        EXPECT_FALSE(inhibitor.IsInhibited());
        inhibitor.Release();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ScreenSaver, InhibitsThroughTheSessionServiceAndReleasesOnce) {
    test::PrivateSessionBus bus(home_.root());
    ASSERT_FALSE(bus.Address().isEmpty());

    {
        // The bus is there, the service is not.
        ScreenSaverInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.Inhibit("playing"));
    }

    test::FakeScreenSaver service(bus.Address(), 17);
    ASSERT_TRUE(service.Registered());
    {
        ScreenSaverInhibitor inhibitor;
        EXPECT_TRUE(inhibitor.Inhibit("正在播放"));
        EXPECT_TRUE(inhibitor.Inhibit("again"));  // held already: no second inhibition
        EXPECT_TRUE(inhibitor.IsInhibited());
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.IsInhibited());
        inhibitor.Release();
        EXPECT_TRUE(inhibitor.Inhibit("second film"));
    }  // going away releases
    EXPECT_EQ(service.calls(),
              (std::vector<std::string>{"Inhibit zunvo影音 正在播放", "UnInhibit 17",
                                        "Inhibit zunvo影音 second film", "UnInhibit 17"}));

}

}  // namespace
}  // namespace zunvo::platform


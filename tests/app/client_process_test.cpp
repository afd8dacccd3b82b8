// Starts the real client executable and checks what its start-up and
// shutdown leave behind.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/protocol_registration.h"
#include "support/test_env.h"

namespace zunvo::app {
namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;

// The client runs without a screen, in the test's own home folders.
QProcessEnvironment ClientEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

class ClientProcessTest : public ::testing::Test {
protected:
    void Start(const QStringList& arguments = {}) {
        client_.setProgram(QString::fromUtf8(ZUNVO_TEST_CLIENT));
        client_.setArguments(arguments);
        client_.setProcessEnvironment(ClientEnvironment());
        client_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client_.start();
        ASSERT_TRUE(client_.waitForStarted(5000)) << client_.errorString().toStdString();
        ASSERT_TRUE(test::PollUntil([] { return pf::FindWindow("zazaderazud"); }, 20s, 20ms))
            << "the client never answered under its window class";
    }
    void TearDown() override {
        if (client_.state() != QProcess::NotRunning) {
            client_.kill();
            client_.waitForFinished(5000);
        }
    }

    zunvo::test::ScopedTestHome home_;
    QProcess client_;
};

TEST_F(ClientProcessTest, StartsRegistersAndQuitsOnCloseWhenCloseQuits) {
    pf::EnsureFolder(pf::DataFolder());
    pf::WritePrivateProfileString("Config", "bColse", "1", pf::SettingsPath());
    pf::WritePrivateProfileString("Config", "bGuanlian", "1", pf::SettingsPath());
    Start();
    EXPECT_EQ(pf::GetPrivateProfileInt("Version", "VERSION", 0, pf::SettingsPath()), 30);
    EXPECT_TRUE(std::filesystem::exists(pf::MagnetDesktopEntryPath()));
    ASSERT_TRUE(pf::SendClose("zazaderazud"));
    ASSERT_TRUE(client_.waitForFinished(10000));
    EXPECT_EQ(client_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client_.exitCode(), 0);
    EXPECT_FALSE(pf::FindWindow("zazaderazud"));
}

TEST_F(ClientProcessTest, CloseOnlyHidesByDefaultAndASecondStartWithoutArgumentEnds) {
    Start();
    EXPECT_FALSE(std::filesystem::exists(pf::MagnetDesktopEntryPath()));
    ASSERT_TRUE(pf::SendClose("zazaderazud"));
    // Watched for a while: the state follows an exit only while waited on.
    client_.waitForFinished(300);
    EXPECT_EQ(client_.state(), QProcess::Running) << "closing must only hide the window";

    QProcess second;
    second.setProgram(client_.program());
    second.setProcessEnvironment(ClientEnvironment());
    second.start();
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(client_.state(), QProcess::Running);
}

}  // namespace
}  // namespace zunvo::app

// Installs the build into a temporary prefix and drives the installed
// program the way the desktop does: through its entry and xdg-open.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "online/http_client.h"
#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace zunvo::app {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr char kHost[] = "api.install.test";
constexpr char kUser[] = "影迷";
constexpr char kPassword[] = "zunvo";
constexpr char kMagnet[] = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=demo";

// Runs a command to its end; its exit code, -1 when it did not finish.
int RunCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
               QString* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(process.readAll()).trimmed();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The process ids whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text) {
        c = c == '\0' ? ' ' : c;
    }
    return text;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        build_ = std::getenv("ZUNVO_BUILD_DIR");
        prefix_ = home_.root() / "prefix";
        // The build folder's manifest describes the user's own install: kept.
        manifest_ = build_ / "install_manifest.txt";
        if (fs::exists(manifest_)) {
            fs::copy_file(manifest_, home_.root() / "manifest.keep");
        }
        // A person logged in (the stored login) against the reference service:
        // what the client does with the links is theirs to see.
        service_.emplace(test::ServiceLauncher::Options{
            {}, {"--add-user", std::string(kUser) + ":" + kPassword + ":1:1"}, 120});
        host_.emplace("ZUNVO_SERVICE_HOST", kHost);
        connectTo_.emplace("ZUNVO_CONNECT_TO",
                           std::string(kHost) +
                               ":80:127.0.0.1:" + std::to_string(service_->Port()) + "," + kHost +
                               ":8080:127.0.0.1:" + std::to_string(service_->Port8080()));
        StoreLogin();
        env_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env_.remove(name);
        }
        env_.insert("XDG_DATA_DIRS",
                    QString::fromStdString((prefix_ / "share").string()) + ":/usr/share");
        // xdg-open reads desktop entries only within a graphical session.
        ASSERT_TRUE(display_.Ok()) << display_.Error();
        env_.insert("DISPLAY", QString::fromStdString(display_.Display()));
        env_.remove("QT_QPA_PLATFORM");
        setenv("XDG_DATA_DIRS", env_.value("XDG_DATA_DIRS").toUtf8().constData(), 1);
    }
    void TearDown() override {
        for (QProcess* process : {&first_, &second_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (client_ > 0) {
            test::StopChildProcess(client_, 2s);
        }
        fs::remove(manifest_);
        if (fs::exists(home_.root() / "manifest.keep")) {
            fs::copy_file(home_.root() / "manifest.keep", manifest_);
        }
        unsetenv("XDG_DATA_DIRS");
    }

    void StoreLogin() {
        QString pwd;
        ASSERT_EQ(RunCommand(QString::fromStdString(test::ServiceLauncher::Executable().string()),
                             {"--client-password", kPassword},
                             QProcessEnvironment::systemEnvironment(), &pwd),
                  0);
        std::string reply;
        ASSERT_EQ(HttpPost("http://" + std::string(kHost) + ":8080/zazaderazud/zazaderazudServer",
                           "name=" + pf::PercentEncodeValue(kUser) + "&password=" + kPassword +
                               "&pc_android_ios=pc&mac=00-11-22-33-44-55",
                           reply),
                  0);
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(reply, root)) << reply;
        pf::EnsureFolder(pf::DataFolder());
        const std::string settings = pf::SettingsPath();
        pf::WritePrivateProfileString("User", "username", std::string(kUser), settings);
        pf::WritePrivateProfileString("User", "pwd", pwd.toStdString(), settings);
        pf::WritePrivateProfileString("User", "uid", root["uid"].asString(), settings);
    }

    test::ScopedTestHome home_;
    std::optional<test::ServiceLauncher> service_;
    std::optional<test::ScopedEnv> host_;
    std::optional<test::ScopedEnv> connectTo_;
    test::XvfbDisplay display_;
    fs::path build_;
    fs::path prefix_;
    fs::path manifest_;
    QProcessEnvironment env_;
    QProcess first_;
    QProcess second_;
    pid_t client_ = 0;
};

TEST_F(InstallTest, InstalledEntryOpensLinksAndTorrentsAndUninstallRemovesIt) {
    ASSERT_EQ(RunCommand(ZUNVO_CMAKE,
                         {"--install", QString::fromStdString(build_.string()), "--prefix",
                          QString::fromStdString(prefix_.string())},
                         env_),
              0);
    const fs::path program = prefix_ / "lib" / "zunvo" / "zunvo影音";
    const fs::path entry = prefix_ / "share" / "applications" / "zunvo.desktop";
    ASSERT_TRUE(fs::exists(program));
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(prefix_ / "lib" / "zunvo" / "libaplayer.so"));
    EXPECT_TRUE(
        fs::exists(prefix_ / "share" / "icons" / "hicolor" / "scalable" / "apps" / "zunvo.svg"));
    QString output;
    EXPECT_EQ(RunCommand("desktop-file-validate", {QString::fromStdString(entry.string())}, env_,
                         &output),
              0)
        << output.toStdString();

    // The desktop finds the installed entry for both types.
    ASSERT_EQ(
        RunCommand("xdg-mime", {"query", "default", "x-scheme-handler/magnet"}, env_, &output), 0);
    EXPECT_EQ(output, "zunvo.desktop");
    ASSERT_EQ(
        RunCommand("xdg-mime", {"query", "default", "application/x-bittorrent"}, env_, &output), 0);
    EXPECT_EQ(output, "zunvo.desktop");

    // Not running: xdg-open starts the installed program with the link.
    pf::EnsureFolder(pf::DataFolder());
    pf::WritePrivateProfileString("Config", "bColse", "1", pf::SettingsPath());
    first_.setProcessEnvironment(env_);
    first_.setProcessChannelMode(QProcess::ForwardedChannels);
    first_.start("xdg-open", {kMagnet});
    ASSERT_TRUE(first_.waitForStarted(5000));
    ASSERT_TRUE(test::PollUntil(
        [&] {
            for (pid_t shell : std::vector<pid_t>{static_cast<pid_t>(first_.processId())}) {
                std::vector<pid_t> queue{shell};
                while (!queue.empty()) {
                    const pid_t pid = queue.back();
                    queue.pop_back();
                    std::error_code error;
                    if (fs::equivalent(
                            fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error),
                            program, error)) {
                        client_ = pid;
                        return true;
                    }
                    for (pid_t child : ChildrenOf(pid)) {
                        queue.push_back(child);
                    }
                }
            }
            return false;
        },
        20s, 50ms))
        << "xdg-open did not start the installed program";
    EXPECT_NE(CommandLineOf(client_).find(kMagnet), std::string::npos) << CommandLineOf(client_);
    ASSERT_TRUE(test::PollUntil([] { return pf::FindWindow("zazaderazud"); }, 20s, 20ms));

    // Running: a .torrent opened from the file manager goes to that client,
    // the second start ends at once.
    const fs::path torrent = home_.root() / "片子.torrent";
    std::ofstream(torrent) << "d8:announce16:http://127.0.0.14:infod6:lengthi1e4:name5:a.mkv"
                              "12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaaee";
    ASSERT_EQ(
        RunCommand("xdg-mime", {"query", "filetype", QString::fromStdString(torrent.string())},
                   env_, &output),
        0);
    EXPECT_EQ(output, "application/x-bittorrent");
    second_.setProcessEnvironment(env_);
    second_.setProcessChannelMode(QProcess::ForwardedChannels);
    second_.start("xdg-open", {QString::fromStdString(torrent.string())});
    ASSERT_TRUE(second_.waitForFinished(20000));
    EXPECT_EQ(second_.exitCode(), 0);
    EXPECT_EQ(first_.state(), QProcess::Running) << "the first client must still be running";

    // Closing quits (bColse=1), which ends the first xdg-open too.
    ASSERT_TRUE(pf::SendClose("zazaderazud"));
    ASSERT_TRUE(first_.waitForFinished(20000));
    client_ = 0;

    ASSERT_EQ(
        RunCommand(ZUNVO_CMAKE,
                   {"--build", QString::fromStdString(build_.string()), "--target", "uninstall"},
                   env_, &output),
        0)
        << output.toStdString();
    EXPECT_FALSE(fs::exists(program));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(prefix_ / "lib" / "zunvo"));
    ASSERT_EQ(
        RunCommand("xdg-mime", {"query", "default", "x-scheme-handler/magnet"}, env_, &output), 0);
    EXPECT_NE(output, "zunvo.desktop");
}

}  // namespace
}  // namespace zunvo::app

// The updater end to end: real executables in a copy of the program folder,
// a local server for the manifest, the link resolver and the new build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/deployment.h"
#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "update/running_client.h"

// Read by Environment to pass the test's own variables on to every program it starts.
extern char** environ;

namespace zunvo::updater {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using test::HttpReply;
using test::HttpRequestRecord;
using test::HttpTestServer;
using test::ServeOptions;

using namespace std::chrono_literals;

// File name of the client executable, in the program folder and in the manifest's first File name.
constexpr char kClient[] = "zunvo影音";
// Expected in the updater's standard error whenever an update fails; ExpectFailureShown looks for
// it.
constexpr char kFailureText[] = "更新失败,你可以手动更新";
// What makes the served build a different one: bytes after the executable's
// end, which the loader never reads.
constexpr char kNewBuildMark[] = "\n#zunvo-build-31\n";

// The files of the program folder that the client and the updater need.
const char* const kProgramFiles[] = {"update", kClient, "libaplayer.so", "libxldl.so",
                                     "zazaderazud.db"};

// A process started by the test, its standard error kept in a file.
struct Child {
    // -1 until posix_spawn fills it in.
    pid_t pid = -1;
    // File that receives the child's standard error, read back in failure messages.
    fs::path errors;
};

// Processes whose executable is `exe` (a replaced one reads "(deleted)").
std::vector<pid_t> ProcessesOf(const fs::path& exe) {
    std::vector<pid_t> found;
    // Only numeric /proc entries are processes; an `exe` link that cannot be read, such as another
    // user's or one whose process just ended, sets `error` and is skipped.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path() / "exe", error);
        if (!error && target == exe) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

bool Running(pid_t pid) {
    // A zero-length wait that does not report an end means the process still exists; unlike
    // waitpid, this also works for processes that are not children of the test.
    return update::WaitForProcessEnd(pid, 0ms) == false;
}

// Whether a top-level X window of that name exists on the current display.
bool XWindowNamed(const std::string& name) {
    const std::string command =
        "xdotool search --onlyvisible --name '^" + name + "$' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Takes screenshots of the display until one shows more than a black
// screen (a window is mapped before it is painted); true when one did.
bool ScreenShowsAWindow(const std::string& name, std::chrono::milliseconds limit) {
    // Takes a screenshot every 200 ms until `limit`; an empty path means no shot was taken, which
    // counts as not yet.
    return test::PollUntil(
        [&name] {
            const std::string shot = test::SaveScreenshot(name);
            if (shot.empty()) {
                return false;
            }
            const std::string command =
                "test \"$(convert '" + shot +
                "' -colorspace Gray -format '%[fx:mean>0.02]' info: 2>/dev/null)\" = 1";
            return std::system(command.c_str()) == 0;
        },
        limit, 200ms);
}

class UpdaterProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = home_.root() / "program";
        fs::create_directories(folder_);
        // Files missing from the build folder are skipped; only the updater and the client are
        // required below.
        for (const char* name : kProgramFiles) {
            const fs::path source = test::ProgramDir() / name;
            if (fs::exists(source)) {
                fs::copy_file(source, folder_ / name);
            }
        }
        ASSERT_TRUE(fs::exists(folder_ / "update")) << "the updater is not built";
        ASSERT_TRUE(fs::exists(folder_ / kClient)) << "the client is not built";
        oldBuild_ = test::ReadFileBytes(folder_ / kClient);
        // The mark makes the served build byte-different from the copied one while it still runs,
        // so the installed build can be told by its content.
        newBuild_ = oldBuild_ + kNewBuildMark;
        // Where the updater records the installed version; InstalledVersion reads it.
        versionFile_ = home_.root() / "appdata" / "zazaderazud" / "config.ini";

        // The client closes to the tray by default; say so explicitly.
        pf::EnsureFolder(pf::DataFolder());
        pf::WritePrivateProfileString("Config", "bColse", "0", pf::SettingsPath());

        // Link resolver: a query of the form url=<encoded> is answered with the decoded URL as
        // plain text, anything else with 400.
        server_.handle("/ruzezov/", [](const HttpRequestRecord& request) {
            const std::string prefix = "url=";
            if (request.query.compare(0, prefix.size(), prefix) != 0) {
                return HttpReply::Text(400, "no url");
            }
            return HttpReply::Text(200, pf::UrlDecode(request.query.substr(prefix.size())));
        });
        // Version 31 by default, one above the 1 that InstalledVersion reads while nothing is
        // recorded.
        ServeManifest(31);
    }

    void TearDown() override {
        for (const Child& child : children_) {
            // waitpid with WNOHANG returns 0 only for a child that has not yet ended, so only
            // those are stopped.
            if (child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0) {
                test::StopChildProcess(child.pid, 3s);
            }
        }
        // Clients the updater started are not our children: end them by id.
        for (const pid_t pid : ProcessesOf(folder_ / kClient)) {
            kill(pid, SIGTERM);
            if (!update::WaitForProcessEnd(pid, 3s)) {
                kill(pid, SIGKILL);
            }
        }
    }

    // Both File names climb out of the folder with "../../"; the first points at /builds/client-31
    // and the second at /builds/other, so tests can check that only the first is fetched and
    // nothing is written outside.
    void ServeManifest(int version) {
        server_.serveBytes("/zazaderazud/update.txt",
                           R"({"version":)" + std::to_string(version) +
                               R"(,"msg_type":1,"name":"2.8.0","dest":"1. 更快\n2. 更稳",)"
                               R"("url":"http://www.zunvo.net/update.html",)"
                               R"("File":[{"name":"../../outside/zunvo影音","url":")" +
                               server_.url("/builds/client-31") +
                               R"("},)"
                               R"({"name":"../../outside","url":")" +
                               server_.url("/builds/other") + R"("}]})");
    }

    // The environment of every program the test starts: the test's own
    // folders, the copy as program folder, the hosts sent to the server.
    std::vector<std::string> Environment(const char* platform) const {
        std::map<std::string, std::string> values;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            // Each entry is split at its first '='; the map lets the assignments below replace
            // inherited values.
            values[text.substr(0, equals)] = text.substr(equals + 1);
        }
        values["ZUNVO_PROGRAM_DIR"] = folder_.string();
        values["ZUNVO_COMMON_APPDATA"] = (home_.root() / "appdata").string();
        const std::string port = std::to_string(server_.port());
        // The manifest host on 8080 and the resolver host on 80 reach the test server; the service
        // host on 8080 goes to loopback port 1, where nothing listens.
        values["ZUNVO_CONNECT_TO"] = pf::ManifestHost() + ":8080:127.0.0.1:" + port + "," +
                                     pf::ResolverHost() + ":80:127.0.0.1:" + port + "," +
                                     pf::ServiceHost() + ":8080:127.0.0.1:1";
        values["ZUNVO_HTTP_STALL_SECONDS"] = "5";
        // "offscreen" by default; the tests that look at the screen pass "xcb" together with an
        // Xvfb display.
        values["QT_QPA_PLATFORM"] = platform;
        std::vector<std::string> result;
        for (const auto& [name, value] : values) {
            result.push_back(name + "=" + value);
        }
        return result;
    }

    Child Start(const std::vector<std::string>& argv, const char* platform = "offscreen") {
        Child child;
        // Numbered by the count of earlier children, so every child gets its own file.
        child.errors = home_.root() / ("stderr-" + std::to_string(children_.size()));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 of the child is opened on that file, truncated at start.
        posix_spawn_file_actions_addopen(&actions, 2, child.errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Started somewhere else than the program folder, as from a desktop.
        posix_spawn_file_actions_addchdir_np(&actions, home_.home().c_str());
        const std::vector<std::string> env = Environment(platform);
        std::vector<char*> envp;
        for (const std::string& entry : env) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // posix_spawn, not posix_spawnp, so argv[0] must be a path; `env` and `argv` keep the
        // strings behind the pointer arrays alive until the call returns.
        const int error =
            posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << "cannot start " << argv[0];
        // Recorded even when spawning failed, so TearDown sees every start.
        children_.push_back(child);
        return child;
    }

    Child StartClient(const char* platform = "offscreen") {
        Child client = Start({(folder_ / kClient).string()}, platform);
        // Returns only once something answers under the client window class, so a later updater
        // run finds a client to end.
        EXPECT_TRUE(test::PollUntil([] { return pf::FindWindow(update::kClientWindowClass); }, 30s))
            << "the client never answered under its window class";
        return client;
    }

    Child StartUpdater(const char* platform = "offscreen") {
        return Start({(folder_ / "update").string()}, platform);
    }

    // Waits for a child of ours to end; its wait status, or -1.
    static int WaitForExit(const Child& child, std::chrono::milliseconds limit) {
        int status = -1;
        // Polls every 20 ms; a successful waitpid also reaps the child, so each child is waited
        // for this way only once.
        if (!test::PollUntil([&] { return waitpid(child.pid, &status, WNOHANG) == child.pid; },
                             limit, 20ms)) {
            return -1;
        }
        return status;
    }

    std::size_t RequestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            // Compares the path without its query, so every resolver request counts under
            // "/ruzezov/".
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    int InstalledVersion() const {
        // Reads 1 when no version has been recorded.
        return pf::GetPrivateProfileInt("Version", "VERSION", 1, versionFile_.string());
    }

    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The program folder as it was copied, and no version recorded.
    void ExpectNothingChanged(const std::set<std::string>& names) const {
        // `names` was taken before the updater ran; the content, the owner's execute bit and the
        // absence of "outside" at both levels are all checked.
        EXPECT_EQ(test::ReadFileBytes(folder_ / kClient), oldBuild_) << "the client was replaced";
        EXPECT_EQ(FolderNames(), names) << "files were left in the program folder";
        EXPECT_NE(fs::status(folder_ / kClient).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        EXPECT_EQ(InstalledVersion(), 1);
        EXPECT_FALSE(fs::exists(home_.root() / "outside"));
        EXPECT_FALSE(fs::exists(home_.root().parent_path() / "outside"));
    }

    // The failure box and the failure text in the updater's log.
    void ExpectFailureShown(const Child& updater) const {
        // Waits for a visible window titled with the updater's error caption, then for the screen
        // to show more than black.
        EXPECT_TRUE(test::PollUntil([] { return XWindowNamed("错误"); }, 30s))
            << "no failure box on the screen";
        EXPECT_TRUE(ScreenShowsAWindow(
            ::testing::UnitTest::GetInstance()->current_test_info()->name(), 30s));
        EXPECT_NE(test::ReadFileBytes(updater.errors).find(kFailureText), std::string::npos)
            << test::ReadFileBytes(updater.errors);
        // The updater still runs: its window stays after the failure.
        EXPECT_EQ(waitpid(updater.pid, nullptr, WNOHANG), 0)
            << "the window stays for the manual update";
    }

    test::ScopedTestHome home_;
    HttpTestServer server_;
    fs::path folder_;
    fs::path versionFile_;
    std::string oldBuild_;
    std::string newBuild_;
    std::vector<Child> children_;
};

TEST_F(UpdaterProcessTest, EndsTheRunningClientInstallsTheNewBuildAndStartsIt) {
    // The new build is served as is, with a Content-Length.
    server_.serveBytes("/builds/client-31", newBuild_);
    const Child oldClient = StartClient();

    const Child updater = StartUpdater();
    const int status = WaitForExit(updater, 120s);
    ASSERT_NE(status, -1) << "the updater did not end\n" << test::ReadFileBytes(updater.errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The old client was ended, though closing its window only hides it.
    const int oldStatus = WaitForExit(oldClient, 5s);
    ASSERT_NE(oldStatus, -1) << "the running client was not ended";
    // The client ended by exiting, as the quit request makes it do, and not by a signal.
    EXPECT_TRUE(WIFEXITED(oldStatus)) << "ended by the quit request, not by a signal";

    EXPECT_EQ(test::ReadFileBytes(folder_ / kClient), newBuild_);
    EXPECT_NE(fs::status(folder_ / kClient).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(InstalledVersion(), 31);
    // The build is fetched exactly once.
    EXPECT_EQ(RequestsTo("/builds/client-31"), 1u);
    EXPECT_EQ(RequestsTo("/builds/other"), 0u) << "only the first File entry is the client";
    EXPECT_FALSE(fs::exists(home_.root() / "outside")) << "a file name is only shown";
    EXPECT_FALSE(fs::exists(home_.root().parent_path() / "outside"));

    // The new build runs, from the program folder.
    std::vector<pid_t> clients;
    ASSERT_TRUE(test::PollUntil(
        [&] {
            clients = ProcessesOf(folder_ / kClient);
            // Exactly one process runs the client file, the one the updater started, and it
            // answers under the window class.
            return clients.size() == 1 && pf::FindWindow(update::kClientWindowClass);
        },
        30s))
        << "the new client is not running";
    // Start placed children in the home folder, so this working directory shows the updater
    // started the client from the program folder.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(clients[0]) + "/cwd"), folder_);

    // A second run finds the installed version and does nothing.
    server_.clearRequests();
    const Child second = StartUpdater();
    const int secondStatus = WaitForExit(second, 60s);
    ASSERT_NE(secondStatus, -1) << test::ReadFileBytes(second.errors);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    EXPECT_EQ(RequestsTo("/zazaderazud/update.txt"), 1u);
    // The manifest request is the only one: version 31 is already recorded, so nothing is resolved
    // or downloaded.
    EXPECT_EQ(server_.requestCount(), 1u) << "nothing resolved or downloaded";
    // Running works here because the new client is not a child of the test.
    EXPECT_TRUE(Running(clients[0])) << "the client is left alone";
}

TEST_F(UpdaterProcessTest, ADownloadServerThatNeverReportsTheSizeStillFinishes) {
    const std::string build = newBuild_;
    server_.handle("/builds/client-31", [build](const HttpRequestRecord&) {
        HttpReply reply;
        // A raw reply without Content-Length whose end is marked only by closing the connection.
        reply.raw =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Connection: close\r\n\r\n" +
            build;
        return reply;
    });
    const Child updater = StartUpdater();
    const int status = WaitForExit(updater, 120s);
    ASSERT_NE(status, -1) << "the updater did not end\n" << test::ReadFileBytes(updater.errors);
    EXPECT_EQ(test::ReadFileBytes(folder_ / kClient), newBuild_);
    EXPECT_EQ(InstalledVersion(), 31);
    // Ended, installed and the new client started, even without a size to compare against.
    EXPECT_TRUE(test::PollUntil([] { return pf::FindWindow(update::kClientWindowClass); }, 30s))
        << "the new client was not started";
}

TEST_F(UpdaterProcessTest, ADownloadCutMidwayLeavesTheOldClientRunnable) {
    // An Xvfb display so the updater and client run under xcb with real windows that xdotool and
    // screenshots can see.
    test::XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << display.Error();
    // DieMidway with 4 << 20, that is 4 MiB, so the download never completes.
    server_.serveBytes("/builds/client-31", newBuild_, ServeOptions::DieMidway(4 << 20));
    const std::set<std::string> names = FolderNames();

    const Child updater = StartUpdater("xcb");
    ExpectFailureShown(updater);
    ExpectNothingChanged(names);
    // Stopped by hand because its failure window keeps it running.
    test::StopChildProcess(updater.pid, 3s);

    // The old client starts and shows its window.
    StartClient("xcb");
    // The old client's window is looked up under the name "zazaderazud" as it stands.
    EXPECT_TRUE(test::PollUntil([] { return XWindowNamed("zazaderazud"); }, 30s))
        << "the old client has no window";
    EXPECT_TRUE(ScreenShowsAWindow("updater_old_client_after_cut_download", 30s))
        << "the old client's window is never drawn";
}

TEST_F(UpdaterProcessTest, AProgramFolderThatCannotBeWrittenFailsAtOnceAndChangesNothing) {
    test::XvfbDisplay display;
    ASSERT_TRUE(display.Ok()) << display.Error();
    server_.serveBytes("/builds/client-31", newBuild_);
    const std::set<std::string> names = FolderNames();
    const Child client = StartClient("xcb");

    // A read-only bind mount of the folder, in a mount namespace of the
    // updater's own; where that is not allowed, a folder without write
    // permission does for a user who is not root.
    const bool mounted = std::system(("unshare -m sh -c 'mount --bind -o ro \"$0\" \"$0\"' " +
                                      folder_.string() + " 2>/dev/null")
                                         .c_str()) == 0;
    Child updater;
    if (mounted) {
        // The folder is read-only only inside the updater's namespace, and `$0` is the folder
        // path; the client started above still sees it writable.
        updater =
            Start({"/usr/bin/unshare", "-m", "sh", "-c",
                   "mount --bind -o ro \"$0\" \"$0\" && exec \"$0/update\"", folder_.string()},
                  "xcb");
    } else if (geteuid() != 0) {
        // Removing the owner's write permission only stops a user who is not root, which is why
        // root is skipped.
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
        updater = StartUpdater("xcb");
    } else {
        GTEST_SKIP() << "neither a read-only mount nor a read-only folder can be made here";
    }
    ExpectFailureShown(updater);
    // The unwritable folder is noticed before the resolver or the build is asked for.
    EXPECT_EQ(RequestsTo("/ruzezov/"), 0u) << "the failure comes before any download";
    EXPECT_EQ(RequestsTo("/builds/client-31"), 0u);
    // Write permission is restored before the comparison, and so that the scoped home can be
    // removed afterwards.
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
    ExpectNothingChanged(names);
    // WNOHANG returning 0 means the client started before the updater has not ended.
    EXPECT_EQ(waitpid(client.pid, nullptr, WNOHANG), 0) << "the running client is left alone";
    test::StopChildProcess(updater.pid, 3s);
}

}  // namespace
}  // namespace zunvo::updater

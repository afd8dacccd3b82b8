// Installing a new client into a program folder: the download beside the old
// client, the checks before it is replaced, the start from the folder.
#include "update/client_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/deployment.h"
#include "platform/instance_channel.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/http_test_server.h"
#include "support/service_launcher.h"
#include "update/running_client.h"
#include "update_test_util.h"

namespace zunvo::update {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using test::Delivery;
using test::HttpReply;
using test::HttpRequestRecord;
using test::HttpTestServer;
using test::ScopedEnv;
using test::ServeOptions;

// The old client's bytes and mode 0750 are what ExpectUntouched compares against, and what a
// successful install must keep as the mode.
constexpr char kOldClient[] = "#!/bin/sh\n# the installed client\n";
constexpr mode_t kOldMode = 0750;

// A "client" that records the folder it was started in; padded so the
// download takes a while and reports progress on the way.
std::string NewClient(std::size_t size = 512 * 1024) {
    // The padding follows a trailing '#', so the 'x' bytes form one shell comment line and the
    // script still runs. The default size is 512 KiB.
    std::string script = "#!/bin/sh\npwd > started-from\nexit 0\n#";
    script.resize(size, 'x');
    return script;
}

// Progress callbacks are collected here: percentages in arrival order, and a count of activity
// reports for downloads of unknown size.
struct Reports {
    std::vector<int> percents;
    int activity = 0;
};

class ClientInstallerTest : public ::testing::Test {
protected:
    // server_ is declared before connectTo_, so its port is valid here. The variable routes
    // connections for the resolver host on port 80 to the test server.
    ClientInstallerTest()
        : connectTo_("ZUNVO_CONNECT_TO", test::ConnectTo(pf::ResolverHost(), 80, server_.port())) {}

    void SetUp() override {
        folder_ = home_.root() / "program";
        test::WriteFileBytes(folder_ / kClientFileName, kOldClient);
        fs::permissions(folder_ / kClientFileName, static_cast<fs::perms>(kOldMode));
        // A resolver like the reference service's: the address given is the direct one.
        server_.handle("/ruzezov/", [](const HttpRequestRecord& request) {
            const std::string prefix = "url=";
            if (request.query.compare(0, prefix.size(), prefix) != 0) {
                return HttpReply::Text(400, "no url");
            }
            return HttpReply::Text(200, pf::UrlDecode(request.query.substr(prefix.size())));
        });
    }

    // InstalledVersion reads the same versionFile and defaults to 1 when nothing was written, so 1
    // means no version was recorded and 31 means this install was.
    InstallRequest Request(const std::string& fileUrl) const {
        InstallRequest request;
        request.programFolder = folder_.string();
        request.fileUrl = fileUrl;
        request.version = 31;
        request.versionFile = (home_.root() / "appdata" / "config.ini").string();
        return request;
    }

    // The lambdas capture the Reports pointer, so the Reports object must outlive the call.
    bool Install(const InstallRequest& request, InstallFailure* failure, Reports* reports) {
        InstallProgress progress;
        progress.percent = [reports](int percent) { reports->percents.push_back(percent); };
        progress.activity = [reports](std::int64_t) { ++reports->activity; };
        return InstallClient(request, progress, failure);
    }

    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    int InstalledVersion() const {
        return pf::GetPrivateProfileInt("Version", "VERSION", 1,
                                        (home_.root() / "appdata" / "config.ini").string());
    }

    // Nothing in the program folder changed and nothing was recorded.
    void ExpectUntouched(const char* what) const {
        EXPECT_EQ(test::ReadFileBytes(folder_ / kClientFileName), kOldClient) << what;
        EXPECT_EQ(static_cast<mode_t>(fs::status(folder_ / kClientFileName).permissions()),
                  kOldMode)
            << what;
        EXPECT_EQ(FolderNames(), std::set<std::string>{kClientFileName}) << what;
        EXPECT_EQ(InstalledVersion(), 1) << what;
    }

    // The installed client ran, from the program folder.
    void ExpectStartedFromFolder() const {
        // The script writes its working directory, so the file holds the folder path plus a
        // newline. Polling is used because the client may start after Install returns.
        ASSERT_TRUE(test::PollUntil([&] { return fs::exists(folder_ / "started-from"); },
                                    std::chrono::seconds(10)))
            << "the new client was not started in the program folder";
        EXPECT_EQ(test::ReadFileBytes(folder_ / "started-from"), folder_.string() + "\n");
    }

    test::ScopedTestHome home_;
    HttpTestServer server_;
    ScopedEnv connectTo_;
    fs::path folder_;
};

TEST_F(ClientInstallerTest, ReplacesTheClientWithTheWholeDownloadAndStartsIt) {
    const std::string client = NewClient();
    // ServeOptions::Slow spreads the 512 KiB over time, so several percentages are reported.
    server_.serveBytes("/builds/client", client, ServeOptions::Slow(2 * 1024 * 1024));
    const std::string fileUrl = server_.url("/builds/client?build=31&arch=x86_64");
    InstallFailure failure{};
    Reports reports;
    ASSERT_TRUE(Install(Request(fileUrl), &failure, &reports)) << DescribeFailure(failure);

    EXPECT_EQ(test::ReadFileBytes(folder_ / kClientFileName), client);
    EXPECT_EQ(static_cast<mode_t>(fs::status(folder_ / kClientFileName).permissions()), kOldMode)
        << "the new client keeps the old one's permissions, run bit included";
    EXPECT_EQ(InstalledVersion(), 31);
    ExpectStartedFromFolder();
    EXPECT_EQ(FolderNames(), (std::set<std::string>{kClientFileName, "started-from"}))
        << "no partial file is left beside the client";

    // The percentages must rise, end at 100, and reach 100 exactly once. No activity is reported,
    // because the size was known.
    ASSERT_FALSE(reports.percents.empty());
    EXPECT_EQ(reports.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.percents.begin(), reports.percents.end()));
    EXPECT_EQ(std::count(reports.percents.begin(), reports.percents.end(), 100), 1);
    EXPECT_EQ(reports.activity, 0);

    // The address reached the resolver whole, its own query included.
    const auto requests = server_.requests();
    // Two requests: the resolver first, then the download at the direct address it answered.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/ruzezov/");
    // The whole address, including its own "?build=31&arch=x86_64", is percent-encoded into one
    // value, so its '&' does not split the resolver's query.
    EXPECT_EQ(requests[0].query, "url=" + pf::PercentEncodeValue(fileUrl));
    EXPECT_EQ(requests[0].header("Host"), pf::ResolverHost());
    EXPECT_EQ(requests[1].target, "/builds/client?build=31&arch=x86_64");
}

TEST_F(ClientInstallerTest, AServerThatNeverReportsTheSizeStillFinishes) {
    const std::string client = NewClient();
    server_.handle("/builds/client", [client](const HttpRequestRecord&) {
        HttpReply reply;
        // With no Content-Length, the end of the body is marked only by the connection closing.
        reply.raw =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Connection: close\r\n\r\n" +
            client;
        return reply;
    });
    InstallFailure failure{};
    Reports reports;
    ASSERT_TRUE(Install(Request(server_.url("/builds/client")), &failure, &reports))
        << DescribeFailure(failure);
    EXPECT_EQ(test::ReadFileBytes(folder_ / kClientFileName), client);
    EXPECT_TRUE(reports.percents.empty()) << "no percentage without a size";
    EXPECT_GE(reports.activity, 1) << "the download still shows that it moves";
    EXPECT_EQ(InstalledVersion(), 31);
    ExpectStartedFromFolder();
}

TEST_F(ClientInstallerTest, BytesBeyondTheAnnouncedSizeAreNeverWritten) {
    const std::string client = NewClient(64 * 1024);
    server_.handle("/builds/client", [client](const HttpRequestRecord&) {
        HttpReply reply;
        // Content-Length announces 64 KiB, but 100000 extra bytes follow. The file must hold
        // exactly the announced bytes, and the percentage must never pass 100.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(client.size()) +
                    "\r\nConnection: close\r\n\r\n" + client + std::string(100000, 'J');
        return reply;
    });
    InstallFailure failure{};
    Reports reports;
    ASSERT_TRUE(Install(Request(server_.url("/builds/client")), &failure, &reports))
        << DescribeFailure(failure);
    EXPECT_EQ(test::ReadFileBytes(folder_ / kClientFileName), client);
    ASSERT_FALSE(reports.percents.empty());
    EXPECT_LE(*std::max_element(reports.percents.begin(), reports.percents.end()), 100);
    EXPECT_EQ(std::count(reports.percents.begin(), reports.percents.end(), 100), 1);
    ExpectStartedFromFolder();
}

struct FailureCase {
    const char* what;
    std::function<std::string(HttpTestServer&)> serve;  // returns the manifest's file address
    InstallFailure failure;
};

TEST_F(ClientInstallerTest, AFailedOrCutDownloadLeavesTheOldClient) {
    // The stalled case below depends on this setting to end within the test's time.
    ScopedEnv stall("ZUNVO_HTTP_STALL_SECONDS", "1");
    const std::string client = NewClient();
    const FailureCase cases[] = {
        {"cut midway",
         [&](HttpTestServer& s) {
             s.serveBytes("/c", client, ServeOptions::DieMidway(100000));
             return s.url("/c");
         },
         InstallFailure::kDownloadFailed},
        {"stalled",
         [&](HttpTestServer& s) {
             s.serveBytes("/c", client, ServeOptions::Stall(100000));
             return s.url("/c");
         },
         InstallFailure::kDownloadFailed},
        {"an error page", [&](HttpTestServer& s) { return s.url("/missing"); },
         InstallFailure::kDownloadFailed},
        {"fewer bytes than announced, no size error from the server",
         [&](HttpTestServer& s) {
             s.handle("/c", [](const HttpRequestRecord&) {
                 HttpReply reply;
                 // Content-Length says 5000, but only 5 bytes arrive before the connection ends.
                 reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nshort";
                 return reply;
             });
             return s.url("/c");
         },
         InstallFailure::kDownloadFailed},
        {"an empty file",
         [&](HttpTestServer& s) {
             // An empty body is a completed download, so it fails the size check instead of the
             // download.
             s.serveBytes("/c", "");
             return s.url("/c");
         },
         InstallFailure::kSizeMismatch},
        {"a redirect to a local file",
         [&](HttpTestServer& s) {
             s.handle("/c", [](const HttpRequestRecord&) {
                 HttpReply reply;
                 reply.status = 302;
                 reply.headers = {{"Location", "file:///etc/hostname"}};
                 return reply;
             });
             return s.url("/c");
         },
         InstallFailure::kDownloadFailed},
        {"the resolver answers a local file",
         [&](HttpTestServer& s) {
             s.handle("/ruzezov/", [](const HttpRequestRecord&) {
                 return HttpReply::Text(200, "file:///etc/hostname");
             });
             // This address is never contacted, because the resolver's file answer is refused
             // first.
             return std::string("http://files/c");
         },
         InstallFailure::kLinkNotResolved},
        {"the resolver fails",
         [&](HttpTestServer& s) {
             // Without the resolver route, the lookup itself fails before any download.
             s.remove("/ruzezov/");
             return s.url("/c");
         },
         InstallFailure::kLinkNotResolved},
    };
    for (const FailureCase& c : cases) {
        // SetUp runs again for each case to rewrite the old client and register the resolver route
        // again, since earlier cases replace or remove that route on the shared server.
        SetUp();
        const std::string fileUrl = c.serve(server_);
        InstallFailure failure{};
        Reports reports;
        EXPECT_FALSE(Install(Request(fileUrl), &failure, &reports)) << c.what;
        EXPECT_EQ(failure, c.failure) << c.what << ": " << DescribeFailure(failure);
        ExpectUntouched(c.what);
    }
}

TEST_F(ClientInstallerTest, AFolderThatCannotBeWrittenFailsBeforeAnyRequest) {
    // A folder below a plain file can never be written, also for root.
    test::WriteFileBytes(home_.root() / "plain", "x");
    InstallRequest request = Request(server_.url("/c"));
    request.programFolder = (home_.root() / "plain" / "program").string();
    InstallFailure failure{};
    Reports reports;
    EXPECT_FALSE(Install(request, &failure, &reports));
    EXPECT_EQ(failure, InstallFailure::kFolderNotWritable);
    // No request reached the server, so the folder check runs before the resolver is asked.
    EXPECT_EQ(server_.requestCount(), 0u);
    ExpectUntouched("unwritable folder");
}

TEST_F(ClientInstallerTest, AClientThatDoesNotEndIsNotReplaced) {
    server_.serveBytes("/c", NewClient());
    // This process plays a client that answers the quit request but never ends.
    bool quitAsked = false;
    pf::InstanceChannel channel;
    // The quit handler only sets a flag and this process keeps running, so the installer sees a
    // client that never ends within the 300 ms limit.
    channel.SetQuitHandler([&quitAsked] { quitAsked = true; });
    ASSERT_TRUE(channel.Listen(kClientWindowClass, 0));
    InstallRequest request = Request(server_.url("/c"));
    request.quitLimit = std::chrono::milliseconds(300);
    InstallFailure failure{};
    // Install runs on a worker, so this thread stays free for the channel. The quit request may
    // still be queued when Install returns, which is why the flag is checked only after pumping.
    const bool installed = test::RunOnWorker([&] {
        Reports reports;
        return Install(request, &failure, &reports);
    });
    EXPECT_FALSE(installed);
    EXPECT_EQ(failure, InstallFailure::kClientStillRunning);
    test::PumpUntil([&] { return quitAsked; }, std::chrono::seconds(5));
    EXPECT_TRUE(quitAsked);
    ExpectUntouched("client still running");
}

TEST_F(ClientInstallerTest, UsesTheReferenceServiceAsLinkResolver) {
    // The reference service answers as the resolver, and the inner ScopedEnv sends resolver
    // traffic there for this test only.
    test::ServiceLauncher service({});
    ScopedEnv toService("ZUNVO_CONNECT_TO",
                        test::ConnectTo(pf::ResolverHost(), 80, service.Port()));
    const std::string client = NewClient(4096);
    server_.serveBytes("/builds/client", client);
    // The '+' and '%7E' must come back byte for byte, so the resolver round trip must not turn '+'
    // into a space or '%7E' into '~'.
    const std::string fileUrl = server_.url("/builds/client?build=31&name=a+b&x=%7E");
    InstallFailure failure{};
    Reports reports;
    ASSERT_TRUE(Install(Request(fileUrl), &failure, &reports)) << DescribeFailure(failure);
    EXPECT_EQ(test::ReadFileBytes(folder_ / kClientFileName), client);
    const auto requests = server_.requests();
    // Only the download reaches this server, because resolving went to the service.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/builds/client?build=31&name=a+b&x=%7E");
}

// ---- The installer object ----------------------------------------------------

class RecordingObserver : public ClientInstallerObserver {
public:
    void OnDownloadProgress(int percent) override { Record("progress " + std::to_string(percent)); }
    void OnDownloadActivity(std::int64_t) override { Record("activity"); }
    void OnInstalled() override { Record("installed"); }
    void OnInstallFailed(InstallFailure failure) override {
        Record(std::string("failed: ") + DescribeFailure(failure));
    }
    void Record(const std::string& what) {
        events.push_back(what);
        // Once a single callback arrives off the application thread, onUiThread stays false.
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
    }
    std::vector<std::string> events;
    bool onUiThread = true;
};

TEST_F(ClientInstallerTest, ReportsOnTheUiThread) {
    server_.serveBytes("/c", NewClient(), ServeOptions::Slow(2 * 1024 * 1024));
    RecordingObserver observer;
    ClientInstaller installer(Request(server_.url("/c")), observer);
    // Start returns at once, and every report arrives through the event loop, hence the pump.
    installer.Start();
    ASSERT_TRUE(test::PumpUntil(
        [&] { return !observer.events.empty() && observer.events.back() == "installed"; },
        std::chrono::seconds(30)));
    EXPECT_TRUE(observer.onUiThread);
    // The event just before "installed" is the final 100 percent.
    EXPECT_EQ(observer.events[observer.events.size() - 2], "progress 100");
    ExpectStartedFromFolder();
}

TEST_F(ClientInstallerTest, LettingItGoStopsTheDownloadAndReplacesNothing) {
    // At 20 KiB per second, 512 KiB takes about 25.6 s, so the download is still running when the
    // installer is dropped.
    server_.serveBytes("/c", NewClient(), ServeOptions::Slow(20 * 1024));
    RecordingObserver observer;
    auto installer = std::make_unique<ClientInstaller>(Request(server_.url("/c")), observer);
    installer->Start();
    ASSERT_TRUE(
        test::PumpUntil([&] { return !observer.events.empty(); }, std::chrono::seconds(10)));
    // The download would need 25 s more; letting the installer go stops it.
    const auto before = std::chrono::steady_clock::now();
    // Destroying the installer must stop the download promptly instead of waiting for it to
    // finish.
    installer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    const std::size_t seen = observer.events.size();
    // Pumping afterwards would deliver any queued report, so an unchanged count shows that none
    // was left behind.
    test::PumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(observer.events.size(), seen) << "no report after the installer is gone";
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "installed"), 0);
    ExpectUntouched("stopped");
}

}  // namespace
}  // namespace zunvo::update

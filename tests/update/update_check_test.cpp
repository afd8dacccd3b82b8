// The client's update check against a manifest server, with the real notice
// window built from the client skin.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/deployment.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "support/http_test_server.h"
#include "update/update_wnd.h"
#include "update_test_util.h"

namespace zunvo::update {
namespace {

namespace pf = zunvo::platform;
using test::HttpTestServer;
using test::ScopedEnv;

// Path under which the check asks for the manifest; every test serves its body there.
constexpr char kManifestPath[] = "/zazaderazud/update.txt";

// What the notice showed, when it showed.
struct SeenNotice {
    bool shown = false;
    bool manualVisible = false;
    std::string title;
    std::string changes;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest()
        : connectTo_("ZUNVO_CONNECT_TO", test::ConnectTo(pf::ServiceHost(), 8080, server_.port())) {
    }

    void SetUp() override {
        // The client writes its running version before the check runs.
        pf::EnsureFolder(pf::DataFolder());
        pf::WritePrivateProfileString("Version", "VERSION", "30", pf::SettingsPath());
    }
    // The observer and the shell recorder capture locals of a single test (`seen`, `opened`), so
    // both are cleared before those go away.
    void TearDown() override {
        CUpdateWnd::SetShownObserver(nullptr);
        pf::SetShellOpenRecorder(nullptr);
    }

    // Runs the check on a worker; the notice, if any, is looked at and
    // closed (or its manual-update button pressed) as a user would.
    UpdateCheck::Result Check(SeenNotice* seen, bool pressManualUpdate = false) {
        // Called when the notice shows; it reads the controls by the names the skin gives them,
        // then either presses the manual-update button or closes the window, which lets Run
        // return.
        CUpdateWnd::SetShownObserver([seen, pressManualUpdate](CUpdateWnd& notice) {
            seen->shown = true;
            seen->manualVisible = notice.FindControl("btn_shou")->IsVisible();
            seen->title = notice.FindControl("apptitle")->GetText();
            seen->changes = notice.FindControl("version")->GetText();
            if (pressManualUpdate) {
                dynamic_cast<DuiLib::CButtonUI*>(notice.FindControl("btn_shou"))->Activate();
            } else {
                notice.PostMessage(pf::WM_CLOSE);
            }
        });
        UpdateNoticePresenter presenter(0);
        UpdateCheck check(presenter, pf::SettingsPath());
        // Run blocks until the notice is answered, and the notice needs this thread's event loop,
        // so the check runs on a worker.
        return test::RunOnWorker([&check] { return check.Run(); });
    }

    test::ScopedTestHome home_;
    HttpTestServer server_;
    ScopedEnv connectTo_;
};

// One row of the table: a label, the body served, the result expected and, when a notice shows,
// whether its manual-update button is visible.
struct ManifestCase {
    const char* what;
    std::string manifest;
    UpdateCheck::Result result;
    bool manualVisible;  // when the notice shows
};

TEST_F(UpdateCheckTest, ShowsTheNoticeExactlyWhenTheManifestCallsForIt) {
    using R = UpdateCheck::Result;
    // Ten thousand File entries, each named with "../" steps, to show that neither their number
    // nor their names change the outcome.
    std::string thousands;
    for (int i = 0; i < 10000; ++i) {
        thousands += std::string(i ? "," : "") + R"({"name":"../../x/y","url":"http://h/)" +
                     std::to_string(i) + "\"}";
    }
    // Against running version 30 the rows show the rule: msg_type 1 shows a notice only for a
    // higher version, and then with the manual button; msg_type 2, and the 0 that "{}" reads as,
    // show it whatever the version, without the button; wrong types, a negative version and
    // anything that is not an object give kNotAManifest.
    const ManifestCase cases[] = {
        {"same version, announcement", R"({"version":30,"msg_type":1})", R::kNothingToShow, false},
        {"same version, notice", R"({"version":30,"msg_type":2,"dest":"维护通知"})", R::kNotice,
         false},
        {"newer version, announcement", R"({"version":31,"msg_type":1,"dest":"新功能"})",
         R::kNotice, true},
        {"newer version, notice", R"({"version":31,"msg_type":2})", R::kNotice, false},
        {"older version, announcement", R"({"version":29,"msg_type":1})", R::kNothingToShow, false},
        {"no members at all: version 0, a notice", "{}", R::kNotice, false},
        {"no version, announcement", R"({"msg_type":1})", R::kNothingToShow, false},
        {"broken JSON", R"({"version":31,"msg_type":1,)", R::kNotAManifest, false},
        {"an error page", "<html>500</html>", R::kNotAManifest, false},
        {"a list", R"([{"version":31}])", R::kNotAManifest, false},
        {"version as text", R"({"version":"31","msg_type":2})", R::kNotAManifest, false},
        {"negative version", R"({"version":-31,"msg_type":2})", R::kNotAManifest, false},
        {"msg_type as text", R"({"version":30,"msg_type":"2"})", R::kNotAManifest, false},
        {"ten thousand files with odd names",
         R"({"version":31,"msg_type":1,"File":[)" + thousands + "]}", R::kNotice, true},
    };
    for (const ManifestCase& c : cases) {
        server_.serveBytes(kManifestPath, c.manifest);
        SeenNotice seen;
        EXPECT_EQ(Check(&seen), c.result) << c.what;
        // A notice appears exactly in the kNotice cases and in no other.
        EXPECT_EQ(seen.shown, c.result == R::kNotice) << c.what;
        if (seen.shown) {
            EXPECT_EQ(seen.manualVisible, c.manualVisible) << c.what;
            EXPECT_EQ(seen.title, "zunvo影音温馨提示") << c.what;
        }
    }
    const auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().target, kManifestPath);
    // The connection went to loopback, yet the Host header still names the service host and port
    // 8080.
    EXPECT_EQ(requests.front().header("Host"), pf::ServiceHost() + ":8080");
}

TEST_F(UpdateCheckTest, ShowsTheChangesAndOpensTheManualUpdatePage) {
    server_.serveBytes(kManifestPath,
                       R"({"version":31,"msg_type":1,"name":"2.8.0","dest":"1. 修复\n2. 更快",)"
                       R"("url":"http://www.zunvo.net/update.html"})");
    std::vector<std::string> opened;
    pf::SetShellOpenRecorder([&opened](const std::string& target) { opened.push_back(target); });
    SeenNotice seen;
    EXPECT_EQ(Check(&seen, /*pressManualUpdate=*/true), UpdateCheck::Result::kNotice);
    // The dest text reaches the notice's "version" control unchanged, newline included.
    EXPECT_EQ(seen.changes, "1. 修复\n2. 更快");
    // Pressing the manual-update button opens the manifest's url through the shell, recorded here
    // rather than launched.
    EXPECT_EQ(opened, std::vector<std::string>{"http://www.zunvo.net/update.html"});
}

TEST_F(UpdateCheckTest, AMissingRunningVersionCountsAsOne) {
    // Writing nullopt removes VERSION, and the check then runs as version 1: manifest version 2 is
    // higher and shows, version 1 is equal and does not.
    pf::WritePrivateProfileString("Version", "VERSION", std::nullopt, pf::SettingsPath());
    server_.serveBytes(kManifestPath, R"({"version":2,"msg_type":1})");
    SeenNotice seen;
    EXPECT_EQ(Check(&seen), UpdateCheck::Result::kNotice);
    server_.serveBytes(kManifestPath, R"({"version":1,"msg_type":1})");
    EXPECT_EQ(Check(&seen), UpdateCheck::Result::kNothingToShow);
}

TEST_F(UpdateCheckTest, NoServerOrAMissingManifestShowsNothing) {
    SeenNotice seen;
    // Nothing is served, so the server's 404 body is what is read, and it is no manifest.
    EXPECT_EQ(Check(&seen), UpdateCheck::Result::kNotAManifest) << "a 404 page";
    // Loopback port 1 has no listener, so the connection fails and the check reports kNoReply.
    ScopedEnv nowhere("ZUNVO_CONNECT_TO", test::ConnectTo(pf::ServiceHost(), 8080, 1));
    EXPECT_EQ(Check(&seen), UpdateCheck::Result::kNoReply);
    EXPECT_FALSE(seen.shown);
}

}  // namespace
}  // namespace zunvo::update

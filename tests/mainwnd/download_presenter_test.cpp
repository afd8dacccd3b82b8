// The main window's downloads: the download tab behind the VIP gate and the
// download right, the manager created hidden, and the list kept in the
// history database coming back at the next start (finished rows as they
// were, unfinished ones resumed after a fresh lookup), which is what the
// close question's running count then counts.

#include "mainwnd/download_presenter.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "dialog_script.h"
#include "gui_test_util.h"
#include "library/download_tasks.h"
#include "library/history_store.h"
#include "library/play_history.h"
#include "online/account_session.h"
#include "platform/module_loader.h"
#include "platform/settings.h"
#include "platform/sound.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "windows/down_manager.h"

namespace zunvo::mainwnd {
namespace {

using namespace std::chrono_literals;
using download::TaskState;
constexpr const char* kHost = "api.down.test";

class DownloadPresenterTest : public ::testing::Test {
protected:
    // The connect_ mapping sends requests for kHost on port 80 to the local test server; server_
    // is declared before connect_, so it already exists and port() is known when this initialiser
    // runs.
    DownloadPresenterTest()
        : connect_("ZUNVO_CONNECT_TO",
                   std::string(kHost) + ":80:127.0.0.1:" + std::to_string(server_.port())) {}

    void SetUp() override {
        platform::SetSoundRecorder([](const std::string&) {});
        std::string error;
        // Loads the scripted engine module from the script folder; on failure Load leaves the
        // reason in error, which the assertion prints.
        engine_ = platform::Module::Load(std::string(FAKE_SCRIPT_DIR) + "/libxldl.so", &error);
        ASSERT_TRUE(engine_) << error;
        // Puts the module's scripted state back to its start before each test, so fields read
        // through Field come only from this test's tasks.
        engine_->SymbolAs<void (*)(int, int)>("FakeScriptReset")(1, 0);
        folder_ = (home_.root() / "films").string();
        // The folder under the test home becomes the download folder setting; the saved tasks and
        // the expected played path are built from the same string.
        ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, folder_));
        // Every lookup gets this same reply; its com_url and com_cookie are what the resumed
        // task's address and cookie are checked against in the second test.
        server_.handle("/weiyu.php", [](const test::HttpRequestRecord&) {
            return test::HttpReply::Text(
                200,
                "{\"com_url\":\"http://10.1.1.1/ftn_handler/shaB/blackcat\","
                "\"com_cookie\":\"freshck1\",\"name\":\"x\",\"status\":1}");
        });
        account_.SetStateForTesting(online::AccountState::kVip, true);
    }
    void TearDown() override {
        presenter_.reset();
        windows::CMessageBox::SetShownObserver(nullptr);
        platform::SetSoundRecorder({});
        test::PumpFor(30ms);
    }

    // The Frame's VIP check reads vip_ on each call and the play callback appends to played_, so a
    // test can change the gate after Start and see what was played.
    void Start() {
        presenter_ = std::make_unique<DownloadPresenter>(
            0,
            DownloadPresenter::Frame{account_, history_, nullptr, [this] { return vip_; },
                                     [this](const std::string& path) { played_.push_back(path); }});
        // The service host is set before Init, so any lookup Init starts goes to kHost, which
        // connect_ routes to the local server.
        presenter_->Road().SetServiceHost(kHost);
        presenter_->Init();
    }
    bool Visible() { return DuiLib::IsWindowVisible(presenter_->Manager().GetHWND()); }
    // Reads one field of an engine task from the scripted module; an empty string means the task
    // has no value there yet, which the second test polls for.
    std::string Field(download::XL_TaskHandle task, int field) {
        return engine_->SymbolAs<const char* (*)(download::XL_TaskHandle, int)>("FakeScriptField")(
            task, field);
    }

    test::ScopedEnv program_{"ZUNVO_PROGRAM_DIR", FAKE_SCRIPT_DIR};
    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    test::ScopedEnv connect_;
    std::unique_ptr<platform::Module> engine_;
    std::string folder_;
    bool vip_ = true;
    std::vector<std::string> played_;
    online::AccountSession account_{online::AccountSession::Config{"", kHost, 0}};
    library::PlayHistory history_;
    std::unique_ptr<DownloadPresenter> presenter_;
};

TEST_F(DownloadPresenterTest, DownloadTabOpensTheHiddenManagerBehindTheGateAndTheRight) {
    Start();
    EXPECT_FALSE(Visible());
    // With the VIP check false the tab neither opens the manager nor meets a box observer, since
    // none is set yet.
    vip_ = false;
    presenter_->OnDownloadTab();
    EXPECT_FALSE(Visible());

    vip_ = true;
    // VIP again, but with the account's download right cleared, so the tab must answer with a
    // message box and leave the manager hidden.
    account_.SetStateForTesting(online::AccountState::kVip, false);
    std::string seen;
    windows::CMessageBox::SetShownObserver([&](windows::CMessageBox& box) {
        seen = box.FindControl("message_text")->GetText().c_str();
        const DuiLib::HWND target = box.GetHWND();
        // The click is posted 30 ms later instead of made inside the observer, so it reaches the
        // box once it is on screen.
        QTimer::singleShot(30, [target] { test::ClickInBox(target, "btn_ok"); });
    });
    presenter_->OnDownloadTab();
    EXPECT_EQ(seen, "哎呀,下载功能暂停开放哦");
    EXPECT_FALSE(Visible());

    account_.SetStateForTesting(online::AccountState::kVip, true);
    presenter_->OnDownloadTab();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(presenter_->RunningCount(), 0);
}

TEST_F(DownloadPresenterTest, KeptTasksComeBackAtTheNextStartAndCountAsRunning) {
    {
        // The block closes the store before Start, so the presenter opens the database with both
        // rows already written.
        library::HistoryStore store;
        store.Open();
        library::DownloadTaskTable table(store);
        // hashA is saved finished and hashB unfinished; only hashB is expected to be resumed and
        // counted as running.
        table.Save({"hashA", 0, "甲.mp4", "甲.mp4", "100", "shaA", "http://films.test/",
                    folder_ + "/", true});
        table.Save({"hashB", 1, "乙.mp4", "乙.mp4", "200", "shaB", "http://films.test/",
                    folder_ + "/", false});
    }
    Start();
    download::DownloadQueue& queue = presenter_->Manager().Queue();
    // Rows arrive through the event loop, so the test pumps events for up to 10 s until both are
    // listed.
    ASSERT_TRUE(test::PumpUntil([&] { return queue.RowCount() == 2; }, 10s));
    EXPECT_EQ(queue.Row(0).state, TaskState::kFinished);
    EXPECT_EQ(presenter_->Manager().RowControl(0, "speed")->GetText(), "下载完成");
    // The unfinished row reaches the engine only after the lookup replies, so the test waits for
    // its address field to be filled.
    ASSERT_TRUE(test::PumpUntil([&] { return !Field(1, 0).empty(); }, 20s));
    // The fresh lookup's address on the film's server, its new cookie, the
    // old file name in the old folder.
    EXPECT_EQ(Field(1, 0), "http://films.test/ftn_handler/shaB");
    EXPECT_EQ(Field(1, 1), "FTN5K=\"freshck1");
    EXPECT_EQ(Field(1, 2), "?.mp4");  // the stand-in engine shows non-ASCII as '?'
    EXPECT_EQ(Field(1, 3), folder_ + "/");
    // Only the resumed hashB row counts; the finished hashA row does not.
    EXPECT_EQ(presenter_->RunningCount(), 1);

    // The finished one plays from its row.
    auto* list = static_cast<DuiLib::CListUI*>(presenter_->Manager().FindControl("down_list"));
    // Activating row 0 plays the saved folder joined with its file name through the Frame's play
    // callback.
    list->GetManager()->SendNotify(list->GetItemAt(0), "itemactivate");
    ASSERT_EQ(played_.size(), 1u);
    EXPECT_EQ(played_[0], folder_ + "/甲.mp4");
}

}  // namespace
}  // namespace zunvo::mainwnd

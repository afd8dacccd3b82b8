// The download manager's window over its queue, with the scriptable stand-in
// engine: rows built from the skin, texts, closing that only hides, the menu
// picks, double-click play, clearing and the duplicate message.

#include "windows/down_manager.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>

#include "dialog_script.h"
#include "gui_test_util.h"
#include "platform/module_loader.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::windows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using download::TaskState;

class DownManagerTest : public ::testing::Test {
protected:
    // SetUp silences sounds and loads the engine module from FAKE_SCRIPT_DIR, then resets its
    // script. It points DownUrl at a films folder under the test home and creates the manager
    // hidden. The play target records paths instead of playing them. The closing 30 ms pump lets
    // window creation settle before a test starts.
    void SetUp() override {
        platform::SetSoundRecorder([](const std::string&) {});
        std::string error;
        engine_ = platform::Module::Load(std::string(FAKE_SCRIPT_DIR) + "/libxldl.so", &error);
        ASSERT_TRUE(engine_) << error;
        engine_->SymbolAs<void (*)(int, int)>("FakeScriptReset")(1, 0);
        folder_ = home_.root() / "films";
        ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, folder_.string()));
        manager_ = std::make_unique<CDownManager>();
        ASSERT_TRUE(manager_->CreateHidden(0));
        manager_->SetPlayTarget([this](const std::string& path) { played_.push_back(path); });
        test::PumpFor(30ms);
    }
    // TearDown clears the message-box observer and the sound recorder. It destroys the window only
    // while the handle is still valid, and pumps once more before the manager object is released.
    void TearDown() override {
        CMessageBox::SetShownObserver(nullptr);
        platform::SetSoundRecorder({});
        if (manager_ && platform::IsWindow(manager_->GetHWND()))
            DuiLib::DestroyWindow(manager_->GetHWND());
        test::PumpFor(30ms);
        manager_.reset();
    }

    // Each request gets a display name built from its key, an address on port 1 of the loopback,
    // and the key itself. The default size text is 1073741825 bytes.
    void Add(const std::string& key, const std::string& size = "1073741825") {
        download::DownloadRequest request;
        request.cookie = "FTN5K=abcd1234";
        request.name = platform::Utf8ToUtf16(key + " 影片.mp4");
        request.address = "http://127.0.0.1:1/" + key;
        request.key = key;
        request.sizeText = size;
        manager_->Queue().AddDownloadTask(request);
    }
    // Finish tells the engine to report the task as complete; the queue only takes this up on its
    // next Tick.
    void Finish(download::XL_TaskHandle task) {
        engine_->SymbolAs<void (*)(download::XL_TaskHandle, std::int32_t, std::int64_t, float,
                                   std::int32_t)>("FakeScriptSet")(task, download::kXlTaskComplete,
                                                                   100, 1.0f, 0);
    }
    std::string Text(int row, const char* name) {
        DuiLib::CControlUI* control = manager_->RowControl(row, name);
        return control ? std::string(control->GetText().c_str()) : "<none>";
    }
    int Rows() {
        return static_cast<DuiLib::CListUI*>(manager_->FindControl("down_list"))->GetCount();
    }
    // Selects the row first, then sends the named notification from the list, as a menu pick on
    // that row would arrive.
    void Notify(const char* type, int row) {
        auto* list = static_cast<DuiLib::CListUI*>(manager_->FindControl("down_list"));
        list->SelectItem(row);
        list->GetManager()->SendNotify(list, type);
    }
    bool Visible() { return DuiLib::IsWindowVisible(manager_->GetHWND()); }

    // Declared first, so ZUNVO_PROGRAM_DIR points at FAKE_SCRIPT_DIR before any other member is
    // built and is restored only after all of them are gone.
    test::ScopedEnv program_{"ZUNVO_PROGRAM_DIR", FAKE_SCRIPT_DIR};
    test::ScopedTestHome home_;
    std::unique_ptr<platform::Module> engine_;
    fs::path folder_;
    std::unique_ptr<CDownManager> manager_;
    std::vector<std::string> played_;
};

TEST_F(DownManagerTest, HiddenUntilATaskComesThenRowsShowTheirTasks) {
    EXPECT_FALSE(Visible());
    EXPECT_EQ(manager_->FindControl("apptitle")->GetText(), "zunvo影音下载管理");
    EXPECT_EQ(manager_->FindControl("btn_clear")->GetText(), "清空已下载");
    Add("a");
    Add("b", "1073741824");
    Add("c", "555");
    EXPECT_TRUE(Visible());
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Text(0, "down_name"), "a 影片.mp4");
    EXPECT_EQ(Text(0, "down_size"), "1.00 GB");
    // 1073741825 bytes is one byte more than 1024 × 1024 × 1024 and is shown as "1.00 GB", while
    // exactly 1073741824 stays at "1024.00 MB", so the unit steps up only above that number.
    EXPECT_EQ(Text(1, "down_size"), "1024.00 MB");
    EXPECT_EQ(Text(0, "speed"), "0kb/s 0%");
    EXPECT_EQ(Text(2, "down_size"), "555");
    // With a and b running, c waits in the queue, and its size text "555" is shown as given.
    EXPECT_EQ(Text(2, "speed"), "正在排队");

    // Closing only hides; the tasks go on and the next task brings it back.
    DuiLib::CButtonUI* close = static_cast<DuiLib::CButtonUI*>(manager_->FindControl("closebtn"));
    close->Activate();
    ASSERT_TRUE(test::PumpUntil([&] { return !Visible(); }, 2s));
    // Handle 1 is the first task added; the Tick marks row 0 complete and starts row 2 in the
    // freed slot, leaving b and c running.
    Finish(1);
    manager_->Queue().Tick();
    EXPECT_EQ(Text(0, "speed"), "下载完成");
    EXPECT_EQ(
        static_cast<DuiLib::CProgressUI*>(manager_->RowControl(0, "down_progress"))->GetValue(),
        100);
    EXPECT_EQ(Text(2, "speed"), "");  // started in the freed slot
    EXPECT_EQ(manager_->RunningCount(), 2);
    // Ticks that finish or start tasks leave the hidden window hidden; only the next added task
    // shows it again.
    EXPECT_FALSE(Visible());
    Add("d");
    EXPECT_TRUE(Visible());
}

TEST_F(DownManagerTest, MenuPicksDoubleClickPlayAndClear) {
    Add("a");
    Add("b");
    // Pausing row 1 leaves only row 0 running; menu_down then sets it downloading again.
    Notify("menu_pause", 1);
    EXPECT_EQ(Text(1, "speed"), "暂停下载");
    EXPECT_EQ(manager_->RunningCount(), 1);
    Notify("menu_down", 1);
    EXPECT_EQ(manager_->Queue().Row(1).state, TaskState::kDownloading);

    // Open shows the download folder of the settings in the file manager.
    std::vector<std::string> opened;
    platform::SetShellOpenRecorder([&](const std::string& target) { opened.push_back(target); });
    Notify("menu_open", 0);
    platform::SetShellOpenRecorder({});
    // The folder is opened as the DownUrl setting with a trailing slash added.
    EXPECT_EQ(opened, (std::vector<std::string>{folder_.string() + "/"}));

    Finish(1);
    manager_->Queue().Tick();
    // A double-click on the finished row hides the window and plays the file.
    auto* list = static_cast<DuiLib::CListUI*>(manager_->FindControl("down_list"));
    // itemactivate is sent from the row item itself, which is how a double-click on that row
    // arrives.
    list->GetManager()->SendNotify(list->GetItemAt(0), "itemactivate");
    ASSERT_EQ(played_.size(), 1u);
    // The played path joins the settings folder with the task's display name.
    EXPECT_EQ(played_[0], folder_.string() + "/a 影片.mp4");
    EXPECT_FALSE(Visible());
    Notify("menu_play", 0);
    EXPECT_EQ(played_.size(), 2u);

    static_cast<DuiLib::CButtonUI*>(manager_->FindControl("btn_clear"))->Activate();
    // Clearing removes only finished rows and may complete after the click returns, hence the wait
    // for a single remaining row.
    test::PumpUntil([&] { return Rows() == 1; }, 2s);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Text(0, "down_name"), "b 影片.mp4");
    // Deleting b, the last running task, also brings the running count to zero.
    Notify("menu_delete", 0);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(manager_->RunningCount(), 0);
}

TEST_F(DownManagerTest, DuplicateTaskIsToldInAMessageBox) {
    std::string seen;
    // The click on OK goes through a 30 ms timer so it lands while the box's own loop runs;
    // ClickInBox does nothing if the box has already gone.
    CMessageBox::SetShownObserver([&](CMessageBox& box) {
        seen = box.FindControl("message_text")->GetText().c_str();
        const DuiLib::HWND target = box.GetHWND();
        QTimer::singleShot(30, [target] { test::ClickInBox(target, "btn_ok"); });
    });
    Add("a");
    // Adding the same key again is refused with a box and no second row.
    Add("a");
    ASSERT_TRUE(test::PumpUntil([&] { return !seen.empty(); }, 5s));
    EXPECT_EQ(seen, "该任务已经在任务中");
    EXPECT_EQ(Rows(), 1);
}

}  // namespace
}  // namespace zunvo::windows

// A person at the download manager under Xvfb, against the reference service
// with the demo library and catalogue, sending films at a slow rate so every
// step can be watched: two films from the catalogue downloading, one paused
// and resumed, the program ending during the other, which resumes after the
// next start from its partial file, and the finished one played from its row.
// Screenshots go to build/screenshots/download-*.png.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "gui_test_util.h"
#include "library/play_history.h"
#include "mainwnd/download_presenter.h"
#include "online/account_session.h"
#include "online/catalogue.h"
#include "platform/settings.h"
#include "platform/sound.h"
#include "support/desktop_driver.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "windows/down_manager.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using download::TaskState;

constexpr const char* kHost = "api.down-person.test";
// Slow enough to watch: the long demo clip takes about half a minute.
constexpr const char* kRate = "160000";

using test::RunProgram;

class DownloadPersonTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetSoundRecorder([this](const std::string&) { ++chimes_; });
        // Two films of their own: the demo library's long clip under two names,
        // so they are two torrents (two keys) whose downloads take a while.
        const fs::path demo = test::BuildDir() / "test-media" / "demo-library";
        ASSERT_TRUE(RunProgram((test::SourceDir() / "scripts" / "make-demo-library").string(),
                               {QString::fromStdString(demo.string())}, 900s))
            << "scripts/make-demo-library failed (is ffmpeg installed?)";
        library_ = home_.root() / "library";
        fs::create_directories(library_);
        fs::copy_file(demo / "长河落日.mp4", library_ / "甲片.mp4");
        fs::copy_file(demo / "长河落日.mp4", library_ / "乙片.mp4");
        // Bytes of its own at the end, so the service keeps two films apart.
        std::ofstream(library_ / "乙片.mp4", std::ios::app | std::ios::binary)
            << "zunvo-second-film";
        std::string catalogue = "# name, size, add_time, sha1, torrent_hash, index\n";
        {
            test::ServiceLauncher indexer({library_, {}, 300});
            const auto rows =
                RunProgram("sqlite3",
                           {"-readonly", "-batch", "-noheader", "-separator", "\t",
                            QString::fromStdString((indexer.DataDir() / "service.db").string()),
                            "SELECT name, size, torrent_hash, file_index FROM films"},
                           30s);
            ASSERT_TRUE(rows) << "sqlite3 failed";
            std::istringstream lines(*rows);
            std::string name, size, hash, index;
            int number = 0;
            while (std::getline(lines, name, '\t') && std::getline(lines, size, '\t') &&
                   std::getline(lines, hash, '\t') && std::getline(lines, index)) {
                const std::string film = name.substr(0, name.rfind('.'));  // 甲片, 乙片
                catalogue += film + "影片\t" + size + "\t2026-01-01 00:00:00\t" +
                             std::string(39, '0') + std::to_string(++number) + "\t" + hash + "\t" +
                             index + "\n";
            }
            ASSERT_EQ(number, 2) << *rows;
        }
        const fs::path tsv = home_.root() / "catalogue.tsv";
        test::WriteFileBytes(tsv, catalogue);
        service_.emplace(test::ServiceLauncher::Options{
            library_, {"--import-catalogue", tsv.string(), "--rate-limit", kRate}, 300});
        // Any message box here is a failure; it is closed so the test goes on.
        windows::CMessageBox::SetShownObserver([this](windows::CMessageBox& box) {
            boxes_.push_back(box.FindControl("message_text")->GetText().c_str());
            const DuiLib::HWND target = box.GetHWND();
            QTimer::singleShot(30, [target] { test::ClickInBox(target, "btn_ok"); });
        });
        connect_.emplace("ZUNVO_CONNECT_TO",
                         std::string(kHost) + ":80:127.0.0.1:" + std::to_string(service_->Port()) +
                             "," + kHost +
                             ":8080:127.0.0.1:" + std::to_string(service_->Port8080()));
        folder_ = home_.root() / "films";
        ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, folder_.string()));
        account_.SetStateForTesting(online::AccountState::kVip, true);
    }
    void TearDown() override {
        EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        windows::CMessageBox::SetShownObserver(nullptr);
        platform::SetSoundRecorder({});
    }

    // The client's downloads as the main window makes them at its start.
    std::unique_ptr<DownloadPresenter> StartClient() {
        auto presenter = std::make_unique<DownloadPresenter>(
            0,
            DownloadPresenter::Frame{account_, *history_, &catalogue_, [] { return true; },
                                     [this](const std::string& path) { played_.push_back(path); }});
        presenter->Road().SetServiceHost(kHost);
        presenter->Init();
        return presenter;
    }
    // Searches the film by name and downloads the first row.
    void Download(DownloadPresenter& presenter, const std::string& name) {
        catalogue_.SearchCatalogue(name);
        ASSERT_TRUE(test::PumpUntil([&] { return !catalogue_.Busy(); }, 30s));
        ASSERT_FALSE(catalogue_.Rows().empty()) << name << ": " << catalogue_.PageText();
        ASSERT_GT(std::stoll(catalogue_.Row(0)->size), 2'000'000) << "not the long demo clip";
        ASSERT_EQ(catalogue_.Row(0)->name, name);
        const int before = presenter.Manager().Queue().RowCount();
        presenter.DownloadCatalogueItem(0);
        ASSERT_TRUE(test::PumpUntil(
            [&] { return presenter.Manager().Queue().RowCount() == before + 1; }, 30s));
    }
    void Pick(DownloadPresenter& presenter, const char* item, int row) {
        auto* list = static_cast<DuiLib::CListUI*>(presenter.Manager().FindControl("down_list"));
        list->SelectItem(row);
        list->GetManager()->SendNotify(list, item);
    }
    void Shoot(DownloadPresenter& presenter, const std::string& name) {
        test::PumpFor(300ms);
        test::SaveScreenshot("download-" + name,
                             presenter.Manager().GetWidget()->window()->winId());
    }
    std::string Speed(DownloadPresenter& presenter, int row) {
        return presenter.Manager().RowControl(row, "speed")->GetText().c_str();
    }
    static std::int64_t FileSize(const fs::path& path) {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        return error ? -1 : static_cast<std::int64_t>(size);
    }

    test::ScopedTestHome home_;
    fs::path library_;
    fs::path folder_;
    std::optional<test::ServiceLauncher> service_;
    std::optional<test::ScopedEnv> connect_;
    int chimes_ = 0;
    std::vector<std::string> boxes_;
    std::vector<std::string> played_;
    online::AccountSession account_{online::AccountSession::Config{"", kHost, 0}};
    online::Catalogue catalogue_{
        online::Catalogue::Config{kHost, ""},
        online::Catalogue::Gates{[] { return true; }, [] { return true; }}};
    std::unique_ptr<library::PlayHistory> history_ = std::make_unique<library::PlayHistory>();
};

TEST_F(DownloadPersonTest, TwoFilmsPauseResumeQuitRestartAndPlay) {
    auto client = StartClient();
    download::DownloadQueue& queue = client->Manager().Queue();
    Download(*client, "甲片影片");
    Download(*client, "乙片影片");
    ASSERT_TRUE(test::PumpUntil(
        [&] { return queue.Row(0).progress > 0 && queue.Row(1).progress > 0; }, 60s));
    EXPECT_TRUE(DuiLib::IsWindowVisible(client->Manager().GetHWND()));
    EXPECT_EQ(client->RunningCount(), 2);
    Shoot(*client, "two-running");

    // The second is paused for a few seconds, then resumed.
    Pick(*client, "menu_pause", 1);
    EXPECT_EQ(Speed(*client, 1), "暂停下载");
    EXPECT_EQ(client->RunningCount(), 1);
    Shoot(*client, "one-paused");
    test::PumpFor(4s);
    Pick(*client, "menu_down", 1);
    EXPECT_EQ(queue.Row(1).state, TaskState::kDownloading);

    // The first finishes while the second, held back by its pause, goes on.
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue.Row(0).state != TaskState::kDownloading; }, 180s));
    ASSERT_EQ(queue.Row(0).state, TaskState::kFinished) << queue.Row(0).failure;
    EXPECT_EQ(Speed(*client, 0), "下载完成");
    EXPECT_EQ(chimes_, 1);
    ASSERT_EQ(queue.Row(1).state, TaskState::kDownloading) << "the second ended before the quit";
    Shoot(*client, "one-finished");

    // The program ends mid-download.
    const std::string second = queue.Row(1).name;
    client.reset();
    history_->WaitIdle();
    history_ = std::make_unique<library::PlayHistory>();
    const std::int64_t partial = FileSize(folder_ / second);
    ASSERT_GT(partial, 0);
    ASSERT_TRUE(fs::exists(folder_ / (second + ".aria2")));

    // The next start lists both; the second resumes from its partial file.
    client = StartClient();
    download::DownloadQueue& again = client->Manager().Queue();
    ASSERT_TRUE(test::PumpUntil([&] { return again.RowCount() == 2; }, 20s));
    EXPECT_EQ(again.Row(0).state, TaskState::kFinished);
    EXPECT_EQ(again.Row(1).name, second);
    ASSERT_TRUE(test::PumpUntil([&] { return again.Row(1).progress > 0; }, 60s));
    EXPECT_GE(FileSize(folder_ / second), partial) << "started again from the beginning";
    client->Manager().ShowCentered();
    Shoot(*client, "resumed-after-restart");
    ASSERT_TRUE(
        test::PumpUntil([&] { return again.Row(1).state != TaskState::kDownloading; }, 180s));
    EXPECT_EQ(again.Row(1).state, TaskState::kFinished) << again.Row(1).failure;

    // Both files hold their library file's bytes.
    for (int row = 0; row < 2; ++row) {
        const auto path = again.FinishedFilePath(row);
        ASSERT_TRUE(path);
        const std::string name = again.Row(row).name;  // 甲片影片, 乙片影片
        const fs::path source =
            library_ / (name.substr(0, name.size() - std::string("影片").size()) + ".mp4");
        EXPECT_TRUE(test::ReadFileBytes(*path) == test::ReadFileBytes(source)) << *path;
    }

    // The finished one plays from its row (double-click) and the window hides.
    auto* list = static_cast<DuiLib::CListUI*>(client->Manager().FindControl("down_list"));
    list->SelectItem(0);
    list->GetManager()->SendNotify(list->GetItemAt(0), "itemactivate");
    ASSERT_EQ(played_.size(), 1u);
    EXPECT_EQ(played_[0], folder_.string() + "/" + again.Row(0).name);
    EXPECT_FALSE(DuiLib::IsWindowVisible(client->Manager().GetHWND()));
    client.reset();
    history_->WaitIdle();
}

}  // namespace
}  // namespace zunvo::mainwnd

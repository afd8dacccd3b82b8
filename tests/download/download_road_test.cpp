// Downloading a film of the catalogue list without a window: the gate, the
// download right, the lookup and the task it gives, against a local server
// that serves the search, the lookup and the film; and a kept task's fresh
// lookup after a restart.

#include "download/download_road.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "online/account_session.h"
#include "online/catalogue.h"
#include "platform/settings.h"
#include "queue_fixture.h"

namespace zunvo::download::testing {
namespace {

using test::HttpReply;
using test::HttpRequestRecord;

constexpr const char* kHost = "api.down.test";

class PageText : public online::CatalogueObserver {
public:
    void OnRowsReplaced(const online::Catalogue&) override {}
    void OnRowRemoved(const online::Catalogue&, int) override {}
    void OnPageText(const std::string& text) override { texts.push_back(text); }
    void OnButtonsChanged(const online::CatalogueButtons&) override {}
    void OnLoginRequired() override {}
    std::vector<std::string> texts;
};

class RoadWatcher : public DownloadRoadObserver {
public:
    void OnShowDownloadManager() override { ++shows; }
    void OnDownloadNotice(const std::string& text) override { notices.push_back(text); }
    int shows = 0;
    std::vector<std::string> notices;
};

class DownloadRoadTest : public ::testing::Test {
protected:
    DownloadRoadTest()
        : connect_("ZUNVO_CONNECT_TO",
                   std::string(kHost) + ":80:127.0.0.1:" + std::to_string(server_.port()) + "," +
                       kHost + ":8080:127.0.0.1:" + std::to_string(server_.port())) {}

    void SetUp() override {
        folder_ = home_.root() / "films";
        ASSERT_TRUE(platform::WriteSetting(platform::settings::DownUrl, folder_.string()));
        film_ = PatternBytes(1024 * 1024 + 3, 21);
        server_.handle("/zazaderazud/zazaderazudSeach", [this](const HttpRequestRecord&) {
            return HttpReply::Text(
                200, "{\"data\":[{\"name\":\"影片甲.mp4\",\"size\":\"" +
                         std::to_string(film_.size()) + "\",\"add_time\":\"t\",\"url\":\"" +
                         server_.baseUrl() +
                         "/\",\"sha1\":\"shaA\",\"index\":\"3\",\"torrent_hash\":\"hashA\"}]}");
        });
        ServeLookup("a1b2c3d4");
        server_.serveBytes("/ftn_handler/shaA", film_,
                           test::ServeOptions::Cookie("FTN5K=\"a1b2c3d4"));
        queue_.SetObserver(&rows_);
        ASSERT_TRUE(queue_.InitDownloads());
        catalogue_.SetObserver(&page_);
        road_.SetObserver(&watcher_);
        road_.SetServiceHost(kHost);
        account_.SetStateForTesting(online::AccountState::kVip, true);
        catalogue_.SearchCatalogue("影片");
        ASSERT_TRUE(test::PumpUntil([&] { return !catalogue_.Busy(); }, 20s));
        ASSERT_EQ(catalogue_.Rows().size(), 1u);
    }

    void ServeLookup(const std::string& cookie) {
        server_.handle("/weiyu.php", [this, cookie](const HttpRequestRecord&) {
            return HttpReply::Text(200,
                                   "{\"com_url\":\"http://10.9.9.9:1/ftn_handler/shaA"
                                   "/blackcat\",\"com_cookie\":\"" +
                                       cookie + "\",\"name\":\"x\",\"status\":1}");
        });
    }
    int Lookups() {
        int count = 0;
        for (const auto& r : server_.requests())
            count += r.path == "/weiyu.php";
        return count;
    }

    test::ScopedEnv program_{"ZUNVO_PROGRAM_DIR", ENGINE_PROGRAM_DIR};
    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    test::ScopedEnv connect_;
    fs::path folder_;
    std::string film_;
    SoundLog sounds_;
    MirrorObserver rows_;
    PageText page_;
    RoadWatcher watcher_;
    bool vipGate_ = true;
    DownloadQueue queue_;
    online::AccountSession account_{online::AccountSession::Config{"", kHost, 0}};
    online::Catalogue catalogue_{
        online::Catalogue::Config{kHost, ""},
        online::Catalogue::Gates{[] { return true; }, [] { return true; }}};
    DownloadRoad road_{queue_, &catalogue_, account_, [this] { return vipGate_; }};
};

TEST_F(DownloadRoadTest, FilmOfTheListIsLookedUpAndDownloadedWithItsCookie) {
    road_.DownloadCatalogueItem(0);
    EXPECT_EQ(page_.texts.back(), media::kResolvingFilmText);
    EXPECT_EQ(watcher_.shows, 1);
    ASSERT_TRUE(test::PumpUntil([&] { return queue_.RowCount() == 1; }, 20s));
    EXPECT_EQ(page_.texts.back(), "");
    EXPECT_EQ(queue_.Row(0).name, "影片甲.mp4");
    EXPECT_EQ(queue_.Row(0).sizeText, "1.00 MB");
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue_.Row(0).state != TaskState::kDownloading; }, 60s));
    EXPECT_EQ(queue_.Row(0).state, TaskState::kFinished) << queue_.Row(0).failure;
    EXPECT_TRUE(test::ReadFileBytes(folder_ / "影片甲.mp4") == film_);

    // The same film again is a duplicate (same key and index).
    road_.DownloadCatalogueItem(0);
    ASSERT_TRUE(test::PumpUntil([&] { return !rows_.messages.empty(); }, 20s));
    EXPECT_EQ(rows_.messages[0], kDuplicateTaskText);
    EXPECT_EQ(queue_.RowCount(), 1);
}

TEST_F(DownloadRoadTest, GateAndDownloadRightComeBeforeAnyLookup) {
    vipGate_ = false;
    road_.DownloadCatalogueItem(0);
    road_.OnDownloadTab();
    EXPECT_EQ(watcher_.shows, 0);
    EXPECT_TRUE(watcher_.notices.empty());

    vipGate_ = true;
    account_.SetStateForTesting(online::AccountState::kVip, false);
    road_.DownloadCatalogueItem(0);
    road_.OnDownloadTab();
    EXPECT_EQ(watcher_.notices,
              (std::vector<std::string>{kDownloadClosedText, kDownloadClosedText}));
    EXPECT_EQ(watcher_.shows, 0);
    test::PumpFor(200ms);
    EXPECT_EQ(Lookups(), 0);

    account_.SetStateForTesting(online::AccountState::kVip, true);
    road_.OnDownloadTab();
    EXPECT_EQ(watcher_.shows, 1);
    road_.DownloadCatalogueItem(5);  // no such row
    EXPECT_EQ(watcher_.shows, 1);
}

TEST_F(DownloadRoadTest, ShortLookupReplyIsToldAndAddsNothing) {
    server_.handle("/weiyu.php", [](const HttpRequestRecord&) {
        return HttpReply::Text(200, "{\"com_url\":\"a/blackcat\",\"com_cookie\":\"12345678\"}");
    });
    road_.DownloadCatalogueItem(0);
    ASSERT_TRUE(
        test::PumpUntil([&] { return page_.texts.back() == media::kLookupParseErrorText; }, 20s));
    EXPECT_EQ(queue_.RowCount(), 0);
}

TEST_F(DownloadRoadTest, KeptTaskIsLookedUpAgainForItsNewCookie) {
    server_.serveBytes("/ftn_handler/shaA", film_, test::ServeOptions::Cookie("FTN5K=\"newcook1"));
    ServeLookup("newcook1");
    MemoryTaskStore store;
    store.Save(SavedTask{"hashA", 3, "影片甲.mp4", "影片甲.mp4", std::to_string(film_.size()),
                         "shaA", server_.baseUrl() + "/", folder_.string() + "/", false});
    queue_.SetStore(&store);
    queue_.SetRelookup(
        [this](const SavedTask& task, auto done) { road_.Relookup(task, std::move(done)); });
    queue_.RestoreTasks();
    ASSERT_EQ(queue_.RowCount(), 1);
    ASSERT_TRUE(
        test::PumpUntil([&] { return queue_.Row(0).state != TaskState::kDownloading; }, 60s));
    EXPECT_EQ(queue_.Row(0).state, TaskState::kFinished) << queue_.Row(0).failure;
    EXPECT_EQ(Lookups(), 1);
    EXPECT_TRUE(test::ReadFileBytes(folder_ / "影片甲.mp4") == film_);
}

}  // namespace
}  // namespace zunvo::download::testing

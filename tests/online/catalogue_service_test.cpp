// The catalogue and the favourites against the reference service: a small
// library of films with Chinese names and one VIP account.
#include <gtest/gtest.h>
#include <json/json.h>

#include "catalogue_test_support.h"
#include "online/catalogue.h"
#include "online/favourites.h"
#include "online/http_client.h"
#include "support/service_launcher.h"

namespace zunvo::online {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::PumpUntil;
using test_support::RecordingObserver;

// Host name shared by the catalogue's config and LogIn's URL; the ZUNVO_CONNECT_TO value built in
// the constructor maps it and port 8080 to the launched service's port on 127.0.0.1.
constexpr const char* kServiceHost = "api.catalogue-service.test";

class CatalogueServiceTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test shares one library, one service and one
    // settings location under the same test home.
    static void SetUpTestSuite() {
        home_ = new test::ScopedTestHome();
        const fs::path library = home_->root() / "library";
        // Each film's key is the sha1 of its bytes: three films, three contents.
        char fill = 'a';
        for (const char* name : {"星空漫游 第一集.mp4", "星空漫游 第二集.mp4", "城市之光.mkv"}) {
            // fill++ gives the three films the contents 'a', 'b' and 'c' repeated, so their keys
            // differ; 6000 bytes is what the first test expects SizeText to show as "0.01 MB".
            test::WriteFileBytes(library / name, std::string(6000, fill++));
        }
        service_ = new test::ServiceLauncher({library, {"--add-user", "影迷:zunvo:1:1"}, 120});
    }
    // Deletes the two objects in the reverse of the order SetUpTestSuite created them.
    static void TearDownTestSuite() {
        delete service_;
        delete home_;
    }

    // connect_ is declared before settings_, so the host mapping is in place before the catalogue
    // is built; both gates always pass, so no test in this suite is refused for login or VIP.
    CatalogueServiceTest()
        : connect_("ZUNVO_CONNECT_TO", std::string(kServiceHost) + ":8080:127.0.0.1:" +
                                           std::to_string(service_->Port8080())),
          settings_((home_->root() / "config.ini").string()) {
        catalogue_ =
            std::make_unique<Catalogue>(Catalogue::Config{kServiceHost, settings_},
                                        Catalogue::Gates{[] { return true; }, [] { return true; }});
        catalogue_->SetObserver(&observer_);
        favourites_ = std::make_unique<Favourites>(*catalogue_, [] { return true; });
    }
    // Resets favourites_ before the catalogue it was built from; both go before observer_, whose
    // address the catalogue was given.
    ~CatalogueServiceTest() override {
        favourites_.reset();
        catalogue_.reset();
    }

    // Returns false if the catalogue is still Busy after 20 s, so ASSERT_TRUE(Settle()) fails the
    // test instead of hanging.
    bool Settle() {
        return PumpUntil([this] { return !catalogue_->Busy(); }, 20s);
    }
    // Used after favourites actions, where the test waits for the observer's text to reach the
    // expected message rather than polling Busy.
    bool WaitForText(const std::string& text) {
        return PumpUntil([&] { return observer_.Text() == text; }, 20s);
    }
    // Logs in as the service's VIP account and stores its uid as a login would.
    void LogIn() {
        // An ASSERT failure in this helper returns only from LogIn; the calling test carries on.
        std::string reply;
        ASSERT_EQ(
            HttpPost("http://" + std::string(kServiceHost) + ":8080/zazaderazud/zazaderazudServer",
                     "name=%E5%BD%B1%E8%BF%B7&password=zunvo&pc_android_ios=pc"
                     "&mac=00-11-22-33-44-55",
                     reply),
            0);
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(reply, root)) << reply;
        ASSERT_EQ(root["status"].asInt(), 1) << reply;
        platform::WritePrivateProfileString("User", "uid", root["uid"].asString(), settings_);
    }

    // Shared by all tests of the suite; they are null until SetUpTestSuite and are deleted in
    // TearDownTestSuite.
    static test::ScopedTestHome* home_;
    static test::ServiceLauncher* service_;
    test::ScopedEnv connect_;
    std::string settings_;
    RecordingObserver observer_;
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<Favourites> favourites_;
};

test::ScopedTestHome* CatalogueServiceTest::home_ = nullptr;
test::ServiceLauncher* CatalogueServiceTest::service_ = nullptr;

TEST_F(CatalogueServiceTest, AChineseNameTravelsToTheServiceAndBack) {
    catalogue_->SearchCatalogue("星空漫游");
    ASSERT_TRUE(Settle());
    // Two of the three films carry 星空漫游 in their names; 城市之光 must not match.
    ASSERT_EQ(observer_.rows.size(), 2u) << observer_.Text();
    for (const SearchResult& row : observer_.rows) {
        EXPECT_NE(row.name.find("星空漫游"), std::string::npos) << row.name;
        EXPECT_EQ(row.torrent_hash.size(), 40u);
        EXPECT_FALSE(row.sha1.empty());
        EXPECT_EQ(SizeText(row.size), "0.01 MB");
    }
    EXPECT_EQ(observer_.Text(), kLastPageText);

    // A name that matches no film leaves the nothing-found text instead of a page label.
    catalogue_->SearchCatalogue("没有这样的片");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kNothingFoundText);
}

TEST_F(CatalogueServiceTest, ARandomPickListsFilmsOfTheCatalogue) {
    catalogue_->RandomPick();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kReadyText);
    // The pick lists all three films of the library, and the pager stays hidden after it.
    EXPECT_EQ(observer_.rows.size(), 3u);
    EXPECT_TRUE(observer_.buttons.randomEnabled);
    EXPECT_FALSE(observer_.buttons.pagerVisible);
}

TEST_F(CatalogueServiceTest, AFavouriteIsAddedListedAndDeleted) {
    LogIn();
    catalogue_->SearchCatalogue("城市之光");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(observer_.rows.size(), 1u);
    // Copied, because ListFavourites below replaces observer_.rows.
    const SearchResult film = observer_.rows[0];

    // Row 0 of the list just shown, the only search result.
    favourites_->AddFavourite(0);
    ASSERT_TRUE(WaitForText(kFavouriteAddedText));

    catalogue_->ListFavourites(1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(observer_.rows.size(), 1u) << observer_.Text();
    EXPECT_EQ(observer_.rows[0].sha1, film.sha1);
    EXPECT_EQ(observer_.rows[0].name, film.name);
    EXPECT_EQ(observer_.rows[0].torrent_hash, film.torrent_hash);
    EXPECT_EQ(observer_.rows[0].index, film.index);
    EXPECT_EQ(observer_.rows[0].size, film.size);

    favourites_->DeleteFavourite(0);
    ASSERT_TRUE(WaitForText(kFavouriteDeletedText));
    // Deleting clears the local list at once; the second ListFavourites checks the service's side
    // as well.
    EXPECT_TRUE(observer_.rows.empty());
    // Gone from the service too.
    catalogue_->ListFavourites(1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kNothingFoundText);
}

}  // namespace
}  // namespace zunvo::online

// The cloud favourites through the catalogue list, against a local test
// server standing for the web service.
#include "online/favourites.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "catalogue_test_support.h"
#include "online/catalogue_requests.h"

namespace zunvo::online {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequestRecord;
using test::PumpFor;
using test::PumpUntil;
using test_support::FieldMap;
using test_support::Fields;
using test_support::kFavouritesPath;
using test_support::kSearchPath;
using test_support::PageJson;

// Puts a Favourites object on top of the shared catalogue fixture. It is wired to the same vip_
// flag and vipAsked_ counter as the catalogue's own gate.
class FavouritesTest : public test_support::CatalogueServerTest {
protected:
    FavouritesTest() {
        favourites_ = std::make_unique<Favourites>(*catalogue_, [this] {
            ++vipAsked_;
            return vip_;
        });
        // By default the account has three favourites, which fit on a single page.
        ServeFavourites(3);
    }
    // Favourites holds the catalogue by reference, so it must go before the base destructor resets
    // catalogue_.
    ~FavouritesTest() override { favourites_.reset(); }

    // The account's favourites: `count` films on page 1, none after it.
    void ServeFavourites(int count) {
        // GET requests are list pages and every other method is an add or delete answered with
        // status 1. at("page") throws if a list request has no page field.
        server_.handle(kFavouritesPath, [count](const HttpRequestRecord& request) {
            if (request.method == "GET") {
                const bool first = FieldMap(request.query).at("page") == "1";
                return HttpReply::Text(200, PageJson(first ? count : 0, "收藏"));
            }
            return HttpReply::Text(200, "{\"status\":1}");
        });
    }
    // Add and delete answers; lists as ServeFavourites(count).
    void AnswerChanges(int status, std::string body, int count = 3,
                       std::chrono::milliseconds delay = 0ms) {
        // Everything is captured by copy because the handler outlives this call. The delay applies
        // only to adds and deletes, so list pages still answer at once.
        server_.handle(kFavouritesPath, [=](const HttpRequestRecord& request) {
            if (request.method == "GET") {
                const bool first = FieldMap(request.query).at("page") == "1";
                return HttpReply::Text(200, PageJson(first ? count : 0, "收藏"));
            }
            std::this_thread::sleep_for(delay);
            return HttpReply::Text(status, body);
        });
    }
    void ListFirstPage() {
        catalogue_->ListFavourites(1);
        ASSERT_TRUE(Settle());
    }
    bool WaitForText(const std::string& text) {
        return PumpUntil([&] { return observer_.Text() == text; }, 10s);
    }
    // The count covers list and change requests on the favourites path together. Waiting for no
    // running workers makes sure each answer has been handled.
    bool WaitForChanges(std::size_t count) {
        return PumpUntil(
            [&] {
                return Requests(kFavouritesPath).size() >= count &&
                       favourites_->RunningWorkers() == 0;
            },
            10s);
    }
    std::vector<std::string> RowKeys() const {
        std::vector<std::string> keys;
        for (const SearchResult& row : observer_.rows) {
            keys.push_back(row.sha1);
        }
        return keys;
    }

    std::unique_ptr<Favourites> favourites_;
};

TEST_F(FavouritesTest, PagesOfFavouritesAskWithTheUidConfigIniHoldsAtThatMoment) {
    ServeFavourites(20);
    ListFirstPage();
    EXPECT_TRUE(catalogue_->IsFavouritesView());
    EXPECT_EQ(observer_.Text(), "当前第1页");
    EXPECT_EQ(observer_.rows.size(), 20u);
    // Another login changed the stored account: the next page is asked for it.
    platform::WritePrivateProfileString("User", "uid", "77", settings_);
    // The uid is read from config.ini again for each request, so page 2 carries 77.
    catalogue_->NextPage();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kLastPageText);
    EXPECT_FALSE(observer_.buttons.nextEnabled);
    EXPECT_TRUE(observer_.buttons.previousEnabled);

    const auto lists = Requests(kFavouritesPath);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].method, "GET");
    // page comes before uid in the query.
    EXPECT_EQ(lists[0].query, "page=1&uid=42");
    EXPECT_EQ(lists[1].query, "page=2&uid=77");
    EXPECT_TRUE(Requests(kSearchPath).empty()) << "paging stays in the favourites";
}

TEST_F(FavouritesTest, AFewFavouritesAreTheLastPage) {
    ListFirstPage();
    EXPECT_EQ(observer_.Text(), kLastPageText);
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{true, false, false, true}));
}

TEST_F(FavouritesTest, AddingSendsTheEntryInFieldOrderWithTheTimeOfAdding) {
    // The space and ampersand check the escaping: ServePages names films after the search, and an
    // unescaped & would split the name into extra fields.
    catalogue_->SearchCatalogue("影片 & 片");
    ASSERT_TRUE(Settle());
    const SearchResult entry = observer_.rows[3];
    // before and after bracket the add, so add_time matches one of them even if the clock ticks
    // over a second.
    const std::time_t before = std::time(nullptr);
    favourites_->AddFavourite(3);
    EXPECT_EQ(observer_.Text(), kAddingFavouriteText);
    ASSERT_TRUE(WaitForText(kFavouriteAddedText));
    const std::time_t after = std::time(nullptr);

    const auto adds = Requests(kFavouritesPath);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].method, "POST");
    EXPECT_EQ(adds[0].target, kFavouritesPath);
    const auto fields = Fields(adds[0].body);
    std::vector<std::string> names;
    for (const auto& field : fields) {
        names.push_back(field.first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"torrent_hash", "hash", "name", "size", "add_time",
                                               "torrent_index", "url", "uid"}));
    const auto values = FieldMap(adds[0].body);
    EXPECT_EQ(values.at("torrent_hash"), entry.torrent_hash);
    EXPECT_EQ(values.at("hash"), entry.sha1);
    EXPECT_EQ(values.at("name"), "影片 & 片3");
    EXPECT_EQ(values.at("size"), entry.size);
    EXPECT_EQ(values.at("torrent_index"), "3");
    EXPECT_EQ(values.at("url"), entry.url);
    EXPECT_EQ(values.at("uid"), "42");
    // The entry's own add_time is the fixed text FilmJson writes.
    EXPECT_NE(values.at("add_time"), entry.add_time) << "the time of adding, not of the entry";
    EXPECT_TRUE(values.at("add_time") == LocalTimeText(before) ||
                values.at("add_time") == LocalTimeText(after))
        << values.at("add_time");
    EXPECT_EQ(observer_.rows.size(), 20u) << "the list shown does not change";
    EXPECT_FALSE(catalogue_->IsFavouritesView());
}

TEST_F(FavouritesTest, TheServicesAnswerToAnAddDecidesTheLabel) {
    const struct {
        const char* what;
        int status;
        std::string body;
        const char* text;
    } cases[] = {
        {"refused", 200, "{\"status\":0,\"info\":\"no\"}", kFavouriteAddFailedText},
        {"status as text", 200, "{\"status\":\"1\"}", kFavouriteAddFailedText},
        {"not JSON", 200, "<html>oops</html>", kAddingFavouriteText},
        {"an error page with status 1", 500, "{\"status\":1}", kFavouriteAddedText},
    };
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    // Without a favourites list on screen, each add is the only request on the favourites path, so
    // the counter tracks them one for one.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        AnswerChanges(c.status, c.body);
        favourites_->AddFavourite(0);
        ASSERT_TRUE(WaitForChanges(++sent)) << c.what;
        // Gives the worker's queued answer time to reach the observer after the worker ends.
        PumpFor(50ms);
        EXPECT_EQ(observer_.Text(), c.text) << c.what;
    }
    // Points the service host at port 1 of the loopback, where the test expects no server, so the
    // add gets no answer.
    test::ScopedEnv nowhere("ZUNVO_CONNECT_TO",
                            std::string(test_support::kHost) + ":8080:127.0.0.1:1");
    favourites_->AddFavourite(0);
    EXPECT_TRUE(WaitForText(kNetworkErrorText));
}

TEST_F(FavouritesTest, NothingIsAddedWithoutVipOrWithoutARow) {
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    server_.clearRequests();
    vip_ = false;
    favourites_->AddFavourite(0);
    vip_ = true;
    // Rows run from 0 to 19, so 20 and -1 are both outside the list, as is deletion of row 20.
    favourites_->AddFavourite(20);
    favourites_->AddFavourite(-1);
    favourites_->DeleteFavourite(20);
    PumpFor(100ms);
    // Counts from the clearRequests above, so the search itself does not count.
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_EQ(observer_.Text(), "当前第1页");
}

TEST_F(FavouritesTest, OnlyA200WithStatusOneRemovesTheRow) {
    const struct {
        const char* what;
        int code;
        std::string body;
        const char* text;
        bool removed;
    } cases[] = {
        {"deleted", 200, "{\"status\":1,\"info\":\"删除成功\"}", kFavouriteDeletedText, true},
        {"refused", 200, "{\"status\":0}", kFavouriteDeleteFailedText, false},
        {"not JSON", 200, "Failed", kDeletingFavouriteText, false},
        {"status 1 on an error page", 500, "{\"status\":1}", kNetworkErrorText, false},
        {"not found", 404, "{\"status\":1}", kNetworkErrorText, false},
    };
    for (const auto& c : cases) {
        // Clearing each round keeps the list request at index 0 and the delete at index 1.
        server_.clearRequests();
        AnswerChanges(c.code, c.body);
        ListFirstPage();
        const std::string second = observer_.rows[1].sha1;
        favourites_->DeleteFavourite(1);
        EXPECT_EQ(observer_.Text(), kDeletingFavouriteText) << c.what;
        ASSERT_TRUE(WaitForChanges(2)) << c.what;
        PumpFor(50ms);
        EXPECT_EQ(observer_.Text(), c.text) << c.what;
        const auto deletes = Requests(kFavouritesPath);
        EXPECT_EQ(deletes[1].method, "DELETE") << c.what;
        EXPECT_EQ(deletes[1].query, "hash=" + second + "&uid=42") << c.what;
        if (c.removed) {
            EXPECT_EQ(RowKeys(), (std::vector<std::string>{"sha0", "sha2"})) << c.what;
            EXPECT_EQ(observer_.removed.back(), 1) << c.what;
        } else {
            EXPECT_EQ(RowKeys(), (std::vector<std::string>{"sha0", "sha1", "sha2"})) << c.what;
        }
    }
    // No answer at all.
    ListFirstPage();
    test::ScopedEnv nowhere("ZUNVO_CONNECT_TO",
                            std::string(test_support::kHost) + ":8080:127.0.0.1:1");
    favourites_->DeleteFavourite(0);
    EXPECT_TRUE(WaitForText(kNetworkErrorText));
    EXPECT_EQ(observer_.rows.size(), 3u);
}

TEST_F(FavouritesTest, DeletingTheLastRowLeavesAnEmptyListAndThePagerAsItWas) {
    AnswerChanges(200, "{\"status\":1}", 1);
    ListFirstPage();
    const CatalogueButtons before = observer_.buttons;
    favourites_->DeleteFavourite(0);
    ASSERT_TRUE(WaitForText(kFavouriteDeletedText));
    EXPECT_TRUE(observer_.rows.empty());
    EXPECT_TRUE(catalogue_->Rows().empty());
    // Removing a row leaves the pager's buttons and page number as they were, even when the list
    // becomes empty.
    EXPECT_EQ(observer_.buttons, before);
    EXPECT_EQ(catalogue_->CurrentPage(), 1);
}

TEST_F(FavouritesTest, DeletionsInFlightRemoveTheirOwnRowsAndNothingFromALaterList) {
    // The 300 ms delay keeps both deletions in flight at the same time.
    AnswerChanges(200, "{\"status\":1}", 6, 300ms);
    ListFirstPage();
    // Two deletions at once: each takes its own entry, whichever answers first.
    favourites_->DeleteFavourite(4);
    // If row indices were applied at answer time, removing row 1 first would shift sha4 to index
    // 3. The expected keys show that each deletion removes the entry it was given, sha4 and sha1.
    favourites_->DeleteFavourite(1);
    // This is the list request plus the two deletions.
    ASSERT_TRUE(WaitForChanges(3));
    PumpFor(50ms);
    EXPECT_EQ(RowKeys(), (std::vector<std::string>{"sha0", "sha2", "sha3", "sha5"}));

    // A deletion answered after the list was asked for again leaves the new list alone.
    favourites_->DeleteFavourite(0);
    // The delete of row 0 has reached the server, and its answer is held for 300 ms while the list
    // is asked for again.
    ASSERT_TRUE(server_.waitForRequests(4));
    catalogue_->ListFavourites(1);
    ASSERT_TRUE(Settle());
    // This is three earlier requests, the delete and the new list page.
    ASSERT_TRUE(WaitForChanges(5));
    PumpFor(50ms);
    EXPECT_EQ(RowKeys(),
              (std::vector<std::string>{"sha0", "sha1", "sha2", "sha3", "sha4", "sha5"}));
    EXPECT_EQ(observer_.Text(), kLastPageText) << "the newer list's label stays";
}

TEST_F(FavouritesTest, AnAddsAnswerGivesWayToANewerSearch) {
    // A 500 ms delay keeps the add unanswered while the second search completes.
    AnswerChanges(200, "{\"status\":1}", 3, 500ms);
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    favourites_->AddFavourite(0);
    // These are the search request and the add's POST.
    ASSERT_TRUE(server_.waitForRequests(2));
    catalogue_->SearchCatalogue("别的");
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return favourites_->RunningWorkers() == 0; }, 5s));
    PumpFor(50ms);
    EXPECT_EQ(observer_.Text(), "当前第1页");
}

// The add's request has reached the server when Favourites is destroyed, and destruction must
// finish within 2.5 seconds.
TEST_F(FavouritesTest, AGoingFavouritesObjectStopsItsWorkers) {
    server_.handle(
        kFavouritesPath,
        [](const HttpRequestRecord&) { return HttpReply::Text(200, "{\"status\":1}"); },
        test::ServeOptions::Silent());
    ServePages({{1, 20}});
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    favourites_->AddFavourite(0);
    ASSERT_TRUE(server_.waitForRequests(2));
    const auto started = std::chrono::steady_clock::now();
    favourites_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

}  // namespace
}  // namespace zunvo::online

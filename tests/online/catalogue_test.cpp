// The catalogue list without a window: a recording observer stands for the
// catalogue page, a local test server for the web service.
#include "online/catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalogue_test_support.h"

namespace zunvo::online {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequestRecord;
using test::PumpFor;
using test::PumpUntil;
using test_support::CatalogueServerTest;
using test_support::FieldMap;
using test_support::Fields;
using test_support::kSearchPath;
using test_support::PageJson;

using CatalogueTest = CatalogueServerTest;

// Inclusive range as strings; for example, Numbers(21, 25) gives {"21", "22", "23", "24", "25"},
// and first > last gives an empty vector.
std::vector<std::string> Numbers(int first, int last) {
    std::vector<std::string> numbers;
    for (int i = first; i <= last; ++i) {
        numbers.push_back(std::to_string(i));
    }
    return numbers;
}

TEST_F(CatalogueTest, PagesOfTwentyThenFiveThenBackShowTheirLabelsButtonsAndRowNumbers) {
    catalogue_->SearchCatalogue("影片");
    // The searching text is set and the rows are emptied synchronously, before any reply arrives.
    EXPECT_EQ(observer_.Text(), kSearchingText);
    EXPECT_TRUE(observer_.rows.empty());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), "当前第1页");
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{true, false, true, true}));
    EXPECT_EQ(RowNumbers(), Numbers(1, 20));
    // A first-page search checks the login gate only; NextPage and PreviousPage each check the VIP
    // gate once, giving the count of 2 below.
    EXPECT_EQ(vipAsked_, 0) << "a first-page search needs only a login";

    catalogue_->NextPage();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(catalogue_->CurrentPage(), 2);
    EXPECT_EQ(observer_.Text(), kLastPageText);
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{true, true, false, true}));
    // Row numbers continue across pages (21 to 25 on page 2), while the service's names start
    // again at 影片20.
    EXPECT_EQ(RowNumbers(), Numbers(21, 25));
    EXPECT_EQ(observer_.rows[0].name, "影片20");

    catalogue_->PreviousPage();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), "当前第1页");
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{true, false, true, true}));
    EXPECT_EQ(vipAsked_, 2) << "each page change passes the VIP gate";

    // Three GETs in all: the search, page 2 and page 1 again; each page change resends the
    // original name.
    const auto searches = Requests(kSearchPath);
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_EQ(FieldMap(searches[1].query).at("page"), "2");
    EXPECT_EQ(FieldMap(searches[1].query).at("name"), "影片") << "paging keeps the search's text";
    EXPECT_EQ(FieldMap(searches[2].query).at("page"), "1");
}

TEST_F(CatalogueTest, AnEmptyFirstPageSaysNothingWasFoundAndDisablesBothButtons) {
    // With no pages served, page 1 is empty, which gives the nothing-found text and no rows.
    ServePages({});
    catalogue_->SearchCatalogue("没有的片");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kNothingFoundText);
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{true, false, false, true}));
    EXPECT_TRUE(observer_.rows.empty());
    // A full page 2 past an empty page 3 is the last page, not "nothing found".
    ServePages({{1, 20}, {2, 20}});
    // Starting at page 3 of a two-page result: the empty page past a full one counts as the last
    // page.
    catalogue_->SearchCatalogue("x", 3);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kLastPageText);
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{true, true, false, true}));
}

TEST_F(CatalogueTest, TheSearchTextTravelsWholeWhateverItHolds) {
    // Reserved URL characters, spaces and long texts; "影" followed by 497 x's is also 500 bytes in
    // UTF-8.
    const std::string texts[] = {"阿甘正传",
                                 "a&b",
                                 "#1",
                                 "100%",
                                 "a=b+c",
                                 " 空 格 ",
                                 std::string(500, 'z'),
                                 "影" + std::string(497, 'x')};
    for (const std::string& text : texts) {
        // Cleared so that Requests counts only this text's search.
        server_.clearRequests();
        catalogue_->SearchCatalogue(text);
        ASSERT_TRUE(Settle()) << text;
        const auto searches = Requests(kSearchPath);
        ASSERT_EQ(searches.size(), 1u) << text;
        const auto fields = Fields(searches[0].query);
        // Exactly four fields, in this order. An unescaped "a&b" would split into a fifth field
        // "b", and an unescaped "100%" would be a broken escape.
        ASSERT_EQ(fields.size(), 4u) << searches[0].query;
        EXPECT_EQ(fields[0], std::make_pair(std::string("name"), text));
        EXPECT_EQ(fields[1], std::make_pair(std::string("page"), std::string("1")));
        EXPECT_EQ(fields[2], std::make_pair(std::string("pingtai"), std::string("pcweb")));
        EXPECT_EQ(fields[3], std::make_pair(std::string("suiji"), std::string("0")));
        // The service names its films after the text; they come back unchanged.
        ASSERT_EQ(observer_.rows.size(), 20u) << text;
        // The test service names each film after the text followed by its index, so row 3 must
        // read text + "3".
        EXPECT_EQ(observer_.rows[3].name, text + "3");
    }
}

TEST_F(CatalogueTest, AnEmptyBoxDoesNothingAndNobodyLoggedInIsAskedToLogIn) {
    // An empty text sets no message and starts nothing.
    catalogue_->SearchCatalogue("");
    EXPECT_TRUE(observer_.texts.empty());
    loggedIn_ = false;
    catalogue_->SearchCatalogue("阿甘");
    // With the login gate failing, the observer is asked to log in once, and the text stays
    // untouched.
    EXPECT_EQ(observer_.logins, 1);
    EXPECT_TRUE(observer_.texts.empty());
    // Gives any worker that was started time to reach the server before the count is checked.
    PumpFor(100ms);
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(CatalogueTest, PagingRandomPickAndFavouritesStopAtTheVipGate) {
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    vip_ = false;
    server_.clearRequests();
    observer_.texts.clear();
    catalogue_->NextPage();
    catalogue_->RandomPick();
    catalogue_->ListFavourites(1);
    // Each of the three VIP-gated actions asks the gate once. A refusal sends nothing and sets no
    // text.
    EXPECT_EQ(vipAsked_, 3);
    PumpFor(100ms);
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_TRUE(observer_.texts.empty());
    EXPECT_EQ(observer_.rows.size(), 20u) << "a refused request leaves the page shown";
}

TEST_F(CatalogueTest, RepliesThatAreNotCatalogueRepliesLeaveAnEmptyListAndThePageLabel) {
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    // Moves to page 2 (five films) first, so the page the catalogue falls back to is not page 1.
    catalogue_->NextPage();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(catalogue_->CurrentPage(), 2);

    // An HTML error page, an empty body, a JSON array and a cut-off object; each one is asked for
    // as page 3.
    const std::string bodies[] = {"<html>502 Bad Gateway</html>", "", "[1,2,3]",
                                  "{\"data\":[{\"name\":\"cut"};
    for (const std::string& body : bodies) {
        ServeText(kSearchPath, 200, body);
        catalogue_->SearchCatalogue("影片", 3);
        ASSERT_TRUE(Settle()) << body;
        EXPECT_TRUE(observer_.rows.empty()) << body;
        EXPECT_TRUE(catalogue_->Rows().empty()) << body;
        // With the rows cleared, Row(0) returns nullptr.
        EXPECT_EQ(catalogue_->Row(0), nullptr) << body;
        // The label and buttons tell where the last good page (2, five films) stood.
        EXPECT_EQ(catalogue_->CurrentPage(), 2) << body;
        EXPECT_EQ(observer_.Text(), kLastPageText) << body;
    }
    // A reply with no "data" is a page without films.
    ServeText(kSearchPath, 200, "{\"status\":1}");
    catalogue_->SearchCatalogue("影片", 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kNothingFoundText);
}

TEST_F(CatalogueTest, AnUnreachableServiceIsANetworkErrorAndThePagerStaysAsItWas) {
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    const CatalogueButtons before = observer_.buttons;
    test::ScopedEnv nowhere("ZUNVO_CONNECT_TO",
                            std::string(test_support::kHost) + ":8080:127.0.0.1:1");
    catalogue_->NextPage();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kNetworkErrorText);
    EXPECT_TRUE(observer_.rows.empty());
    // A network error clears the rows but leaves the buttons and CurrentPage as they were; the
    // failed NextPage does not advance to page 2.
    EXPECT_EQ(observer_.buttons, before);
    EXPECT_EQ(catalogue_->CurrentPage(), 1);
}

TEST_F(CatalogueTest, TenThousandFilmsOnOnePageAreAllListed) {
    // Ten thousand names that hold markup characters, with a longer 30 s limit; names arrive
    // unchanged and row is the 0-based position.
    ServeText(kSearchPath, 200, PageJson(10000, "名<b>"));
    catalogue_->SearchCatalogue("名");
    ASSERT_TRUE(Settle(30s));
    ASSERT_EQ(observer_.rows.size(), 10000u);
    EXPECT_EQ(observer_.rows[9999].name, "名<b>9999");
    EXPECT_EQ(observer_.rows[9999].row, 9999);
    EXPECT_EQ(observer_.Text(), "当前第1页");
}

TEST_F(CatalogueTest, ARandomPickPostsItsFixedFormAndKeepsThePagerHidden) {
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(observer_.buttons.pagerVisible);
    catalogue_->RandomPick();
    EXPECT_EQ(observer_.Text(), kSearchingText);
    // Once a pick starts, the pager is hidden and the random button is disabled until the pick
    // ends.
    EXPECT_EQ(observer_.buttons, (CatalogueButtons{false, false, true, false}));
    catalogue_->RandomPick();  // the button is disabled: a second pick is not started
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kReadyText);
    EXPECT_FALSE(observer_.buttons.pagerVisible);
    EXPECT_TRUE(observer_.buttons.randomEnabled);
    EXPECT_EQ(observer_.rows.size(), 20u);
    EXPECT_EQ(catalogue_->CurrentPage(), 1);

    const auto picks = Requests(kSearchPath);
    // Only two requests, the first search and one pick, which confirms that the second RandomPick
    // call sent nothing.
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[1].method, "POST");
    EXPECT_EQ(picks[1].target, kSearchPath);
    // The pick's form is a fixed body, independent of any search text or page.
    EXPECT_EQ(picks[1].body, "code=5082614&version_name=2.3.0&version_code=18");
}

TEST_F(CatalogueTest, AFailedRandomPickLeavesTheButtonUsable) {
    {
        // Scoped to this block, so the mapping returns to the test server before ServeText below.
        test::ScopedEnv nowhere("ZUNVO_CONNECT_TO",
                                std::string(test_support::kHost) + ":8080:127.0.0.1:1");
        catalogue_->RandomPick();
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(observer_.Text(), kNetworkErrorText);
    EXPECT_TRUE(observer_.buttons.randomEnabled);
    // Not JSON: nothing listed, but the pick has ended all the same.
    ServeText(kSearchPath, 200, "oops");
    catalogue_->RandomPick();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(observer_.Text(), kReadyText);
    EXPECT_TRUE(observer_.buttons.randomEnabled);
    EXPECT_TRUE(observer_.rows.empty());
}

TEST_F(CatalogueTest, ALateReplyNeverReplacesANewerSearch) {
    // The first search's answer takes its time; the second one's comes at once.
    server_.handle(kSearchPath, [](const HttpRequestRecord& request) {
        const auto fields = FieldMap(request.query);
        if (fields.at("name") == "旧") {
            std::this_thread::sleep_for(700ms);
        }
        return HttpReply::Text(200,
                               PageJson(fields.at("name") == "旧" ? 20 : 3, fields.at("name")));
    });
    catalogue_->SearchCatalogue("旧");
    // Makes sure the first request has reached the server before the second search supersedes it.
    ASSERT_TRUE(server_.waitForRequests(1));
    catalogue_->SearchCatalogue("新");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(observer_.rows.size(), 3u);
    // Long enough for the first answer to have come back, had it not been dropped.
    PumpFor(1200ms);
    ASSERT_EQ(observer_.rows.size(), 3u);
    for (const SearchResult& row : observer_.rows) {
        EXPECT_EQ(row.name.substr(0, 3), "新");
    }
    EXPECT_EQ(observer_.Text(), kLastPageText);
    EXPECT_EQ(observer_.replacements, 3) << "cleared twice, filled once";
    // The worker of the dropped search must still finish within 5 s, even though its answer is
    // thrown away.
    EXPECT_TRUE(PumpUntil([&] { return catalogue_->RunningWorkers() == 0; }, 5s));
}

TEST_F(CatalogueTest, ASearchSupersedesARandomPickAndFreesItsButton) {
    // The POST pick is held for 700 ms; the GET search returns two films at once.
    server_.handle(kSearchPath, [](const HttpRequestRecord& request) {
        if (request.method == "POST") {
            std::this_thread::sleep_for(700ms);
        }
        return HttpReply::Text(200, PageJson(request.method == "POST" ? 20 : 2, "p"));
    });
    catalogue_->RandomPick();
    EXPECT_FALSE(observer_.buttons.randomEnabled);
    ASSERT_TRUE(server_.waitForRequests(1));
    catalogue_->SearchCatalogue("搜");
    // Starting a search ends the pick at once, so the random button is enabled again before any
    // reply arrives.
    EXPECT_TRUE(observer_.buttons.randomEnabled);
    ASSERT_TRUE(Settle());
    // Long enough for the held pick reply to come back; the two search rows must still be shown.
    PumpFor(1000ms);
    EXPECT_EQ(observer_.rows.size(), 2u);
    EXPECT_EQ(observer_.Text(), kLastPageText);
}

TEST_F(CatalogueTest, AGoingCatalogueStopsItsWorkersAndDropsTheirAnswers) {
    server_.handle(
        kSearchPath, [](const HttpRequestRecord&) { return HttpReply::Text(200, PageJson(20)); },
        test::ServeOptions::Silent());
    catalogue_->SearchCatalogue("影片");
    ASSERT_TRUE(server_.waitForRequests(1));
    const auto started = std::chrono::steady_clock::now();
    // Destroying the catalogue mid-transfer must return within 2500 ms.
    catalogue_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms)
        << "the transfer is aborted, not waited for";
    PumpFor(50ms);
    // observer_ outlives the catalogue, so it can show that no rows were delivered after the
    // reset.
    EXPECT_TRUE(observer_.rows.empty());
}

}  // namespace
}  // namespace zunvo::online

// What the film-library browser does with each navigation and each pop-up.
#include "mainwnd/site_navigation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace zunvo::mainwnd {
namespace {

using Nav = NavigationDecision::Action;
using Win = NewWindowDecision::Action;

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";
const std::string kMagnet = "magnet:?xt=urn:btih:" + kHash;

SiteAddresses Sites() {
    SiteAddresses sites;
    sites.homeSite = "http://home.test";
    sites.torrentSearchSite = "https://search.test";
    sites.torrentSite = "https://torrents.test";
    sites.tvSite = "http://tv.test";
    sites.parserSite = "https://parser.test";
    sites.detailSite = "https://detail.test";
    sites.cloudPlaySite = "http://cloud.test";
    sites.subtitleSite = "http://subs.test";
    sites.alternatingKeyword = "alternating.test";
    return sites;
}

struct BeforeNavigateCase {
    const char* what;
    std::string url;
    std::string currentSite;
    NavigationDecision expected;
};
void PrintTo(const BeforeNavigateCase& c, std::ostream* os) {
    *os << c.what;
}

class BeforeNavigateTable : public ::testing::TestWithParam<BeforeNavigateCase> {};

TEST_P(BeforeNavigateTable, Decides) {
    const BeforeNavigateCase& c = GetParam();
    bool toggle = true;  // as at the start of the process
    EXPECT_EQ(DecideBeforeNavigate(c.url, c.currentSite, Sites(), toggle), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Navigations, BeforeNavigateTable,
    ::testing::Values(
        BeforeNavigateCase{"a page link is followed",
                           "http://home.test/page/2",
                           "http://home.test/",
                           {Nav::kProceed, ""}},
        BeforeNavigateCase{"https and about:blank are followed",
                           "https://other.test/x",
                           "http://home.test/",
                           {Nav::kProceed, ""}},
        BeforeNavigateCase{"a plain magnet link plays whole",
                           kMagnet + "&dn=film",
                           "http://home.test/",
                           {Nav::kPlay, kMagnet + "&dn=film"}},
        BeforeNavigateCase{"a magnet inside a redirect address plays the whole address",
                           "http://go.test/?to=" + kMagnet,
                           "http://home.test/",
                           {Nav::kPlay, "http://go.test/?to=" + kMagnet}},
        BeforeNavigateCase{"a 10,000-character magnet is handed over, not cut here",
                           kMagnet + std::string(10000 - kMagnet.size(), 'a'),
                           "http://home.test/",
                           {Nav::kPlay, kMagnet + std::string(10000 - kMagnet.size(), 'a')}},
        BeforeNavigateCase{"a detail-site link plays what follows its prefix",
                           "https://detail.test/magnet/detail/hash/" + kHash,
                           "http://home.test/",
                           {Nav::kPlay, kHash}},
        BeforeNavigateCase{"a detail-site link without a hash plays nothing",
                           "https://detail.test/magnet/detail/hash/",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"a detail-site link never hands over a local path",
                           "https://detail.test/magnet/detail/hash//home/user/film.mkv",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"a file: address holding a magnet is not played",
                           "file:///tmp/" + kMagnet,
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{
            "file: is never opened", "file:///etc/passwd", "http://home.test/", {Nav::kCancel, ""}},
        BeforeNavigateCase{"FILE: in capitals neither",
                           "FILE:///etc/passwd",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"data: is never opened",
                           "data:text/html,<h1>x</h1>",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"javascript: is never followed",
                           "javascript:alert(1)",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"another program's scheme is not started",
                           "ssh://host.test/",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"a text without a scheme is not followed",
                           "home.test/x",
                           "http://home.test/",
                           {Nav::kCancel, ""}},
        BeforeNavigateCase{"the first magnet on the alternating site plays",
                           kMagnet,
                           "http://alternating.test/list",
                           {Nav::kPlay, kMagnet}}));

TEST(BeforeNavigateAlternating, DropsEverySecondMagnetStartingWithTheSecond) {
    const SiteAddresses sites = Sites();
    bool toggle = true;
    const std::string site = "http://www.alternating.test/list";
    std::vector<Nav> actions;
    for (int i = 0; i < 5; ++i) {
        actions.push_back(DecideBeforeNavigate(kMagnet, site, sites, toggle).action);
    }
    EXPECT_EQ(actions,
              (std::vector<Nav>{Nav::kPlay, Nav::kCancel, Nav::kPlay, Nav::kCancel, Nav::kPlay}));
    // Elsewhere every magnet plays and the toggle is left as it is.
    const bool before = toggle;
    EXPECT_EQ(DecideBeforeNavigate(kMagnet, "http://home.test/", sites, toggle).action, Nav::kPlay);
    EXPECT_EQ(DecideBeforeNavigate(kMagnet, "http://home.test/", sites, toggle).action, Nav::kPlay);
    EXPECT_EQ(toggle, before);
    // A non-magnet navigation on the alternating site does not count.
    EXPECT_EQ(DecideBeforeNavigate("http://www.alternating.test/2", site, sites, toggle).action,
              Nav::kProceed);
    EXPECT_EQ(toggle, before);
}

struct NewWindowCase {
    const char* what;
    std::string url;
    std::string currentSite;
    NewWindowDecision expected;
};
void PrintTo(const NewWindowCase& c, std::ostream* os) {
    *os << c.what;
}

class NewWindowTable : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindowTable, Decides) {
    const NewWindowCase& c = GetParam();
    EXPECT_EQ(DecideNewWindow(c.url, c.currentSite, Sites()), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    PopUps, NewWindowTable,
    ::testing::Values(NewWindowCase{"a cloud-play page plays the hash after its marker",
                                    "http://cloud.test/nplay.html?url=bt%3A%2F%2F" + kHash + "&t=1",
                                    "http://home.test/",
                                    {Win::kPlay, kMagnet}},
                      NewWindowCase{"a cloud-play page with a short hash plays nothing",
                                    "http://cloud.test/nplay.html?url=bt%3A%2F%2F0123abc",
                                    "http://home.test/",
                                    {Win::kSuppress, ""}},
                      NewWindowCase{"a cloud-play page without the marker plays nothing",
                                    "http://cloud.test/nplay.html?v=1",
                                    "http://home.test/",
                                    {Win::kSuppress, ""}},
                      NewWindowCase{"a magnet plays its first 60 characters",
                                    kMagnet + "&dn=a%20long%20name&tr=udp://tracker.test:80",
                                    "http://home.test/",
                                    {Win::kPlay, kMagnet}},
                      NewWindowCase{"a 10,000-character magnet is cut to 60",
                                    kMagnet + std::string(10000 - kMagnet.size(), 'a'),
                                    "http://home.test/",
                                    {Win::kPlay, kMagnet}},
                      NewWindowCase{"a magnet inside an address plays from its prefix",
                                    "http://go.test/?to=" + kMagnet + "&x=1",
                                    "http://home.test/",
                                    {Win::kPlay, kMagnet}},
                      NewWindowCase{"a pop-up of the current site opens in place",
                                    "http://shop.test/list/item.html",
                                    "http://shop.test/list/",
                                    {Win::kOpenInPlace, "http://shop.test/list/item.html"}},
                      NewWindowCase{"a pop-up of the home site opens in place",
                                    "http://home.test/film/1.html",
                                    "http://shop.test/",
                                    {Win::kOpenInPlace, "http://home.test/film/1.html"}},
                      NewWindowCase{"the detail site's search opens in place",
                                    "https://detail.test/search/film",
                                    "http://home.test/",
                                    {Win::kOpenInPlace, "https://detail.test/search/film"}},
                      NewWindowCase{"the subtitle site opens outside",
                                    "http://subs.test/sub/1",
                                    "http://home.test/",
                                    {Win::kOpenOutside, "http://subs.test/sub/1"}},
                      NewWindowCase{"a pop-up to another site is suppressed",
                                    "http://ads.test/win",
                                    "http://home.test/",
                                    {Win::kSuppress, ""}},
                      NewWindowCase{"an empty current site address matches nothing",
                                    "http://ads.test/win",
                                    "",
                                    {Win::kSuppress, ""}},
                      NewWindowCase{"a file: pop-up naming the home site is suppressed",
                                    "file:///tmp/http://home.test/",
                                    "http://home.test/",
                                    {Win::kSuppress, ""}},
                      NewWindowCase{"a javascript: pop-up is suppressed",
                                    "javascript:window.open()",
                                    "javascript:",
                                    {Win::kSuppress, ""}},
                      NewWindowCase{"a data: pop-up is suppressed",
                                    "data:text/html,http://home.test/",
                                    "http://home.test/",
                                    {Win::kSuppress, ""}}));

TEST(PageAddressFor, LoadsWebAddressesAndBareHostsAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://a.test/x?y=1", "http://a.test/x?y=1"},
        {"  https://a.test/  ", "https://a.test/"},
        {"about:blank", "about:blank"},
        {"www.a.test", "http://www.a.test"},
        {"www.a.test:8080/film", "http://www.a.test:8080/film"},
        {"127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"", "about:blank"},
        {"   ", "about:blank"},
        {"not a url", "about:blank"},
        {"hello", "about:blank"},
        {"file:///etc/passwd", "about:blank"},
        {"/home/user/page.html", "about:blank"},
        {"javascript:alert(1)", "about:blank"},
        {"data:text/html,<p>x</p>", "about:blank"},
        {"mailto:a@b.test", "about:blank"},
        {".hidden", "about:blank"},
    };
    for (const auto& [typed, loaded] : cases) {
        EXPECT_EQ(PageAddressFor(typed), loaded) << "typed: '" << typed << "'";
    }
}

TEST(SiteAddresses, BuildTheFixedPathsOnTheDeploymentHosts) {
    test::ScopedEnv film("ZUNVO_SITE_FILMSITE_HOST", "films.example");
    test::ScopedEnv parser("ZUNVO_SITE_PARSER_HOST", "parse.example");
    test::ScopedEnv broken("ZUNVO_SITE_TV_HOST", "tv.example:8080/x");
    const SiteAddresses sites = SiteAddresses::FromDeployment();
    EXPECT_EQ(sites.FilmDownloadPage(), "http://films.example/film-download/");
    EXPECT_EQ(sites.ParserPage("https://v.example/play?id=1&t=2"),
              "https://parse.example/webcloud/?v=https://v.example/play%3Fid%3D1%26t%3D2")
        << "a typed address keeps its bytes, escaped only where a query value needs it";
    EXPECT_EQ(sites.ParserPage("http://v.example/a.html"),
              "https://parse.example/webcloud/?v=http://v.example/a.html");
    EXPECT_EQ(sites.TvPage().find("tv.example:8080"), std::string::npos)
        << "a host with a port or path is refused, the default stays";
    EXPECT_TRUE(sites.TvPage().ends_with("/live/sohu/"));
}

}  // namespace
}  // namespace zunvo::mainwnd

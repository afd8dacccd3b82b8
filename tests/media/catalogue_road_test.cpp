// The catalogue road without a window: the lookup reply's scan, and playing
// a film of the catalogue list through the real play flow, history and
// catalogue, against a local HTTP server and the reference service.
#include "media/catalogue_road.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "library/history_store.h"
#include "library/play_history.h"
#include "media/play_flow.h"
#include "online/catalogue.h"
#include "online/http_client.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/test_env.h"

namespace zunvo::media {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using online::SearchResult;
using test::HttpReply;
using test::HttpRequestRecord;
using test::PumpFor;
using test::PumpUntil;

const SearchResult kFilm{"山河故梦",
                         "524288000",
                         "2020-01-01 00:00:00",
                         "http://films.example/",
                         "0123456789abcdef0123456789abcdef01234567",
                         "89abcdef0123456789abcdef0123456789abcdef",
                         2,
                         0};

// A lookup reply as the service writes it, with `server` in front of the
// content address.
std::string LookupReply(const std::string& server, const std::string& cookie = "a1b2c3d4") {
    return "{\"com_url\":\"" + server + "ftn_handler/" + kFilm.sha1 +
           "/blackcat\",\"com_cookie\":\"" + cookie + "\",\"name\":\"x\",\"status\":1}";
}

TEST(CatalogueLookupReply, TheUsualReplyRebasesTheAddressOnTheFilmsServer) {
    const auto stream =
        ParseCatalogueLookup(LookupReply("http://10.0.0.9:8/"), CatalogueVariant::kPlay, kFilm);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->address, "http://films.example/ftn_handler/" + kFilm.sha1);
    // The nine characters after the key: the value's opening quote and its
    // eight characters (the service reads the quote as the start of a quoted value).
    EXPECT_EQ(stream->cookie, "FTN5K=\"a1b2c3d4");
    EXPECT_EQ(stream->title, "山河故梦");
    EXPECT_EQ(
        ParseCatalogueLookup(LookupReply("http://10.0.0.9:8/"), CatalogueVariant::kDownload, kFilm),
        stream);
}

TEST(CatalogueLookupReply, ShortRepliesAndRepliesWithoutTheirMarkersAreParseErrors) {
    // 50 bytes with every marker: enough to play, too short to download.
    const std::string fifty = "\"com_url\":\"x/blackcat\"com_cookie\":\"abcdefgh\"......";
    ASSERT_EQ(fifty.size(), 50u);
    const struct {
        const char* what;
        std::string reply;
        bool plays;
        bool downloads;
    } cases[] = {
        {"nine bytes", "com_url\":", false, false},
        {"fifty bytes", fifty, true, false},
        {"no content key",
         "{\"url\":\"http://a/ftn_handler/x/blackcat\",\"com_cookie\":\"abcdefgh\"}" +
             std::string(40, ' '),
         false, false},
        {"no name mark",
         "{\"com_url\":\"http://a/ftn_handler/x/other\",\"com_cookie\":\"abcdefgh\"}" +
             std::string(40, ' '),
         false, false},
        {"no cookie key",
         "{\"com_url\":\"http://a/ftn_handler/x/blackcat\",\"cookie\":\"abcdefgh\"}" +
             std::string(40, ' '),
         false, false},
        {"name mark before the address",
         "/blackcat{\"com_url\":\"http://a/ftn_handler/x\","
         "\"com_cookie\":\"abcdefgh\"}" +
             std::string(40, ' '),
         false, false},
        {"cookie cut short",
         std::string(80, ' ') + "\"com_url\":\"h/blackcat\",\"com_cookie\":\"ab", false, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCatalogueLookup(c.reply, CatalogueVariant::kPlay, kFilm).has_value(),
                  c.plays)
            << c.what;
        EXPECT_EQ(ParseCatalogueLookup(c.reply, CatalogueVariant::kDownload, kFilm).has_value(),
                  c.downloads)
            << c.what;
    }
}

TEST(CatalogueLookupReply, AnAddressWithoutTheHandlerPartIsReplacedWhole) {
    const std::string reply =
        "{\"com_url\":\"http://old.example/films/x/blackcat\","
        "\"com_cookie\":\"abcdefgh\"}";
    const auto stream = ParseCatalogueLookup(reply, CatalogueVariant::kPlay, kFilm);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->address, kFilm.url);
    // Every occurrence of the server part gives way to the film's server.
    const std::string twice =
        "{\"com_url\":\"http://s/ftn_handler/http://s/a/blackcat\","
        "\"com_cookie\":\"abcdefgh\"}";
    EXPECT_EQ(ParseCatalogueLookup(twice, CatalogueVariant::kPlay, kFilm)->address,
              "http://films.example/ftn_handler/http://films.example/a");
    // An address that is only the handler part is put after the film's server.
    const std::string bare = "{\"com_url\":\"ftn_handler/a/blackcat\",\"com_cookie\":\"abcdefgh\"}";
    EXPECT_EQ(ParseCatalogueLookup(bare, CatalogueVariant::kPlay, kFilm)->address,
              "http://films.example/ftn_handler/a");
}

TEST(CatalogueLookupReply, TheLookupAsksForTheFilmsKeyOnTheDefaultPort) {
    EXPECT_EQ(CatalogueLookupUrl("api.test", "ab12"),
              "http://api.test/weiyu.php?sha=ab12&filename=blackcat");
    EXPECT_EQ(CatalogueLookupUrl("api.test", "a&b"),
              "http://api.test/weiyu.php?sha=a%26b&filename=blackcat");
}

// The engine side as the flow sees it.
class FakeHost : public PlaybackHost {
public:
    struct Stream {
        std::string cookie;
        std::string address;
        std::string title;
    };
    std::vector<Stream> streams;
    std::vector<std::string> opened;
    std::string title;

    bool HasEngine() override { return true; }
    void ShowEngineMissingMessage() override {}
    void SetConfigText(std::int32_t, const std::string&) override {}
    bool Open(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    EngineResult PlayStream(const std::string& cookie, const std::string& address) override {
        streams.push_back({cookie, address, title});
        return kEngineOk;
    }
    std::string Title() override { return title; }
    void SetTitle(const std::string& text) override { title = text; }
};

class FlowObserver : public PlayFlowObserver {
public:
    std::string videoName;
    std::string address;
    void OnLoginRequired() override {}
    void OnProgressTimer(bool) override {}
    void OnAddressText(const std::string& text) override { address = text; }
    void OnVideoName(const std::string& text) override { videoName = text; }
    void OnTimeReset() override {}
    void OnShowPlayPage() override {}
};

class PageObserver : public online::CatalogueObserver, public CatalogueRoadObserver {
public:
    std::vector<std::string> texts;
    int playPages = 0;
    void OnRowsReplaced(const online::Catalogue&) override {}
    void OnRowRemoved(const online::Catalogue&, int) override {}
    void OnPageText(const std::string& text) override { texts.push_back(text); }
    void OnButtonsChanged(const online::CatalogueButtons&) override {}
    void OnLoginRequired() override {}
    void OnShowPlayPage() override { ++playPages; }
    std::string Text() const { return texts.empty() ? "" : texts.back(); }
};

// The pieces the main window puts together, on a given service host.
struct RoadParts {
    explicit RoadParts(const std::string& host)
        : flow(host_, history, [] { return true; }),
          catalogue(online::Catalogue::Config{host, ""},
                    online::Catalogue::Gates{[] { return true; }, [] { return true; }}),
          road(flow, history, catalogue) {
        flow.SetServiceHost(host);
        flow.SetObserver(&flowObserver);
        catalogue.SetObserver(&page);
        road.SetServiceHost(host);
        road.SetObserver(&page);
        history.ReloadLocalLists();
        history.WaitIdle();
    }
    bool Search(const std::string& text) {
        catalogue.SearchCatalogue(text);
        return PumpUntil([&] { return !catalogue.Busy(); }, 20s) && !catalogue.Rows().empty();
    }
    bool WaitForLookup() {
        const bool done = PumpUntil([&] { return !road.Resolving(); }, 20s);
        history.WaitIdle();
        PumpFor(30ms);
        return done;
    }
    std::vector<PlayItem> StoredRows() {
        history.WaitIdle();
        library::HistoryStore store;
        store.Open();
        return store.ReadRecords();
    }

    FakeHost host_;
    FlowObserver flowObserver;
    PageObserver page;
    library::PlayHistory history;
    PlayFlow flow;
    online::Catalogue catalogue;
    CatalogueRoad road;
};

constexpr const char* kHost = "api.road.test";

class CatalogueRoadTest : public ::testing::Test {
protected:
    CatalogueRoadTest()
        : connect_("ZUNVO_CONNECT_TO",
                   std::string(kHost) + ":80:127.0.0.1:" + std::to_string(server_.port()) + "," +
                       kHost + ":8080:127.0.0.1:" + std::to_string(server_.port())) {
        parts_ = std::make_unique<RoadParts>(kHost);
        server_.handle("/zazaderazud/zazaderazudSeach", [](const HttpRequestRecord&) {
            std::string data;
            for (int i = 0; i < 3; ++i) {
                data += std::string(i ? "," : "") + "{\"name\":\"影片" + std::to_string(i) +
                        "\",\"size\":\"1\",\"add_time\":\"t\",\"url\":\"http://films.example/\","
                        "\"sha1\":\"sha" +
                        std::to_string(i) + "\",\"index\":\"" + std::to_string(i + 4) +
                        "\",\"torrent_hash\":\"hash" + std::to_string(i) + "\"}";
            }
            return HttpReply::Text(200, "{\"data\":[" + data + "]}");
        });
        ServeLookup(LookupReply("http://127.0.0.1:1/"));
        EXPECT_TRUE(parts_->Search("影片"));
    }
    ~CatalogueRoadTest() override { parts_.reset(); }

    void ServeLookup(std::string reply) {
        server_.handle("/weiyu.php",
                       [reply](const HttpRequestRecord&) { return HttpReply::Text(200, reply); });
    }
    std::vector<HttpRequestRecord> Lookups() const {
        std::vector<HttpRequestRecord> found;
        for (const HttpRequestRecord& r : server_.requests()) {
            if (r.path == "/weiyu.php") {
                found.push_back(r);
            }
        }
        return found;
    }

    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    test::ScopedEnv connect_;
    std::unique_ptr<RoadParts> parts_;
};

TEST_F(CatalogueRoadTest, APlayedFilmStreamsWithItsCookieAndJoinsTheHistoryEveryTime) {
    RoadParts& p = *parts_;
    p.road.PlayCatalogueItem(1);
    EXPECT_EQ(p.page.Text(), kResolvingFilmText);
    EXPECT_TRUE(p.road.Resolving());
    ASSERT_TRUE(p.WaitForLookup());
    EXPECT_EQ(p.page.Text(), "");
    EXPECT_EQ(p.page.playPages, 1);
    ASSERT_EQ(p.host_.streams.size(), 1u);
    EXPECT_EQ(p.host_.streams[0].address, "http://films.example/ftn_handler/" + kFilm.sha1);
    EXPECT_EQ(p.host_.streams[0].cookie, "FTN5K=\"a1b2c3d4");
    EXPECT_EQ(p.host_.streams[0].title, "影片1");
    EXPECT_EQ(p.flowObserver.videoName, "影片1");
    EXPECT_EQ(p.flowObserver.address, "影片1");
    ASSERT_EQ(Lookups().size(), 1u);
    EXPECT_EQ(Lookups()[0].query, "sha=sha1&filename=blackcat");

    p.road.PlayCatalogueItem(1);
    ASSERT_TRUE(p.WaitForLookup());
    const PlayItem played{1, "影片1", "hash1", 5};
    EXPECT_EQ(p.history.PlayList(), (std::vector<PlayItem>{played, played}));
    EXPECT_EQ(p.StoredRows(), (std::vector<PlayItem>{played, played}));
    EXPECT_EQ(p.host_.streams.size(), 2u);
}

TEST_F(CatalogueRoadTest, FailedLookupsSayWhyAndPlayAndRecordNothing) {
    RoadParts& p = *parts_;
    const struct {
        const char* what;
        std::string reply;
        const char* text;
    } cases[] = {
        {"nine bytes", "com_url\":", kLookupParseErrorText},
        {"no markers", std::string(200, 'x'), kLookupParseErrorText},
        {"the service has no such film", "{\"status\":0,\"info\":\"没有这部影片\"}",
         kLookupParseErrorText},
    };
    for (const auto& c : cases) {
        ServeLookup(c.reply);
        p.road.PlayCatalogueItem(0);
        ASSERT_TRUE(p.WaitForLookup()) << c.what;
        EXPECT_EQ(p.page.Text(), c.text) << c.what;
    }
    {
        test::ScopedEnv nowhere("ZUNVO_CONNECT_TO", std::string(kHost) + ":80:127.0.0.1:1");
        p.road.PlayCatalogueItem(0);
        ASSERT_TRUE(p.WaitForLookup());
    }
    EXPECT_EQ(p.page.Text(), kLookupNetworkErrorText);
    EXPECT_TRUE(p.host_.streams.empty());
    EXPECT_EQ(p.page.playPages, 0);
    EXPECT_TRUE(p.history.PlayList().empty());
    EXPECT_TRUE(p.StoredRows().empty());
    // Without a row nothing is asked.
    server_.clearRequests();
    p.road.PlayCatalogueItem(3);
    p.road.PlayCatalogueItem(-1);
    EXPECT_FALSE(p.road.Resolving());
    PumpFor(50ms);
    EXPECT_TRUE(Lookups().empty());
}

TEST_F(CatalogueRoadTest, ANewerPlaySupersedesALookupOnItsWay) {
    RoadParts& p = *parts_;
    server_.handle("/weiyu.php", [](const HttpRequestRecord& request) {
        if (request.query.find("sha=sha0") == 0) {
            std::this_thread::sleep_for(700ms);
        }
        return HttpReply::Text(200, LookupReply("http://127.0.0.1:1/"));
    });
    p.road.PlayCatalogueItem(0);
    ASSERT_TRUE(server_.waitForRequests(2));
    p.road.PlayCatalogueItem(2);
    ASSERT_TRUE(p.WaitForLookup());
    PumpFor(1200ms);
    p.history.WaitIdle();
    ASSERT_EQ(p.host_.streams.size(), 1u);
    EXPECT_EQ(p.host_.streams[0].title, "影片2");
    EXPECT_EQ(p.history.PlayList().size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return p.road.RunningWorkers() == 0; }, 5s));
}

TEST_F(CatalogueRoadTest, AFileStartedElsewhereWhileALookupRunsIsNotReplacedByTheFilm) {
    RoadParts& p = *parts_;
    server_.handle("/weiyu.php", [](const HttpRequestRecord&) {
        std::this_thread::sleep_for(500ms);
        return HttpReply::Text(200, LookupReply("http://127.0.0.1:1/"));
    });
    const auto file = home_.root() / "本地.mp4";
    test::WriteFileBytes(file, "not really a film");
    p.road.PlayCatalogueItem(0);
    ASSERT_TRUE(PumpUntil([&] { return !Lookups().empty(); }, 5s));
    p.flow.PlayPath(file.string());
    ASSERT_TRUE(p.WaitForLookup());
    EXPECT_EQ(p.host_.opened, std::vector<std::string>{file.string()});
    EXPECT_TRUE(p.host_.streams.empty());
    EXPECT_EQ(p.page.playPages, 0);
    EXPECT_EQ(p.page.Text(), "");
    EXPECT_TRUE(p.history.PlayList().empty());
}

TEST_F(CatalogueRoadTest, ANewerLabelIsNotOverwrittenByALookupsOutcome) {
    RoadParts& p = *parts_;
    server_.handle("/weiyu.php", [](const HttpRequestRecord&) {
        std::this_thread::sleep_for(400ms);
        return HttpReply::Text(200, "short");
    });
    p.road.PlayCatalogueItem(0);
    p.catalogue.SearchCatalogue("别的");
    ASSERT_TRUE(p.WaitForLookup());
    PumpUntil([&] { return !p.catalogue.Busy(); }, 5s);
    EXPECT_EQ(p.page.Text(), "已经是最后一页");
}

// Catalogue play against the reference service: the looked-up address and
// cookie fetch the film's own bytes.
TEST(CatalogueRoadService, AFilmOfTheServicesCatalogueStreamsItsOwnBytes) {
    test::ScopedTestHome home;
    const fs::path library = home.root() / "library";
    const std::string bytes(7000, 'q');
    test::WriteFileBytes(library / "雪落无声.mp4", bytes);
    test::ServiceLauncher service({library, {}, 120});
    const std::string host = "api.road-service.test";
    test::ScopedEnv connect("ZUNVO_CONNECT_TO",
                            host + ":80:127.0.0.1:" + std::to_string(service.Port()) + "," + host +
                                ":8080:127.0.0.1:" + std::to_string(service.Port8080()));
    RoadParts parts(host);
    ASSERT_TRUE(parts.Search("雪落"));
    const SearchResult film = *parts.catalogue.Row(0);
    parts.road.PlayCatalogueItem(0);
    ASSERT_TRUE(parts.WaitForLookup());
    ASSERT_EQ(parts.host_.streams.size(), 1u) << parts.page.Text();
    const FakeHost::Stream stream = parts.host_.streams[0];
    EXPECT_EQ(stream.address.rfind(film.url + "ftn_handler/", 0), 0u) << stream.address;
    EXPECT_EQ(stream.title, "雪落无声");
    EXPECT_EQ(parts.history.PlayList(),
              (std::vector<PlayItem>{{1, "雪落无声", film.torrent_hash, film.index}}));

    // What the engine would fetch: the address with the cookie header.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, ("Cookie: " + stream.cookie).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, stream.address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpWriteToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, bytes);
}

}  // namespace
}  // namespace zunvo::media

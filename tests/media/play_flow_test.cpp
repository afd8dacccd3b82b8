// The play flow without a window: a recording observer stands for the main
// window, a fake player host for the engine, and the hash road talks to a
// local HTTP server or to the reference service. The history is the real one
// in the test's own data folder.
#include "media/play_flow.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/cpp_sqlite3_db.h"
#include "library/play_history.h"
#include "media/my_player.h"
#include "online/http_client.h"
#include "platform/paths.h"
#include "platform/workers.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/test_env.h"

namespace zunvo::media {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequestRecord;
using test::HttpTestServer;
using test::PumpUntil;

// Host the flow is pointed at. The fixture's ZUNVO_CONNECT_TO value pairs its ports 80 and 8080
// with the local test server's port, so requests to this name reach the server.
constexpr const char* kServiceHost = "api.flow.test";
// A 40-character hex hash used as the torrent hash throughout. The default listing and stream
// replies echo it back, so queries and stored rows can be compared against it.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// The engine side as the flow sees it. A local open is reported back the way
// the real host does (UM_RESOLVED with the path, which the window hands to
// RecordResolved).
class FakeHost : public PlaybackHost {
public:
    // engine and acceptOpen let a test take away the engine or make Open fail. The counters and
    // vectors below record every call so assertions can check what the flow asked for and in what
    // order.
    bool engine = true;
    bool acceptOpen = true;
    int engineMissingShown = 0;
    std::vector<std::string> opened;
    // One PlayStream call, with the title the host held at that moment. titleAtOpen lets a test
    // check that the title was set before the stream was opened, not after.
    struct Stream {
        std::string cookie;
        std::string address;
        std::string titleAtOpen;
    };
    std::vector<Stream> streams;
    // Each SetConfigText call as (id, text) in call order. The drop and torrent tests check its
    // first entry and its size.
    std::vector<std::pair<std::int32_t, std::string>> config;
    std::string title;
    // Set by the fixture after the flow is built. While it is null, Open does not report back, as
    // in the service test's own host.
    PlayFlow* flow = nullptr;

    bool HasEngine() override { return engine; }
    void ShowEngineMissingMessage() override { ++engineMissingShown; }
    void SetConfigText(std::int32_t id, const std::string& text) override {
        config.emplace_back(id, text);
    }
    bool Open(const std::string& path) override {
        opened.push_back(path);
        if (!acceptOpen) {
            return false;
        }
        // The title becomes the name part of the opened path, which is what the tests later expect
        // as the shown video name after a local open.
        title = FileNamePart(path);
        if (flow != nullptr) {
            // Reports the open back at once and on the same call stack, so a test sees the
            // recorded result without pumping events.
            flow->RecordResolved(path, 0);
        }
        return true;
    }
    EngineResult PlayStream(const std::string& cookie, const std::string& address) override {
        streams.push_back({cookie, address, title});
        // Always answers kEngineOk, so these tests never see a stream the engine refuses.
        return kEngineOk;
    }
    std::string Title() override { return title; }
    void SetTitle(const std::string& text) override { title = text; }
};

// What the main window would show.
class RecordingObserver : public PlayFlowObserver {
public:
    std::vector<std::string> events;
    int logins = 0;
    int pages = 0;
    bool timerRunning = false;
    // Starts as the placeholder text, so a test can tell whether OnAddressText was ever called.
    std::string address = kAddressPlaceholder;
    std::string videoName;

    void OnLoginRequired() override {
        ++logins;
        events.push_back("login");
    }
    void OnProgressTimer(bool running) override {
        timerRunning = running;
        events.push_back(running ? "timer on" : "timer off");
    }
    void OnAddressText(const std::string& text) override {
        address = text;
        events.push_back("address " + text);
    }
    void OnVideoName(const std::string& text) override {
        videoName = text;
        events.push_back("name " + text);
    }
    void OnTimeReset() override { events.push_back("time reset"); }
    void OnShowPlayPage() override {
        ++pages;
        events.push_back("play page");
    }
    // A linear search over every event so far. Order is not checked, and events are only cleared
    // where a test does so.
    bool Saw(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

// A listing reply of `count` files named "第N集.mp4" with indexes 0...
std::string ListingJson(int count, const std::string& hash = kHash) {
    // Indexes run from 0 to count-1, and each name is percent-encoded so the flow's decoding is
    // exercised. For example, count 2 gives two entries with torrent_index 0 and 1.
    std::string files;
    for (int i = 0; i < count; ++i) {
        files += (i ? "," : "") + std::string("{\"torrent_index\":") + std::to_string(i) +
                 ",\"filename\":\"%E7%AC%AC" + std::to_string(i + 1) + "%E9%9B%86.mp4\"}";
    }
    // record_num equals the number of entries. Tests that need a mismatch, a bad count or odd
    // names write their own JSON.
    return "{\"record_num\":" + std::to_string(count) + ",\"subfile_list\":[" + files +
           "],\"info_hash\":\"" + hash + "\"}";
}

// A stream reply with status 1 and one data entry. Its url points at port 9 on the loopback, which
// FakeHost never contacts, so only the text is compared.
std::string StreamJson(const std::string& name, const std::string& cookie = "FTN5K=a1b2c3d4") {
    return "{\"status\":1,\"data\":[{\"url\":\"http://127.0.0.1:9/stream/" + kHash +
           "/0/x.mp4\",\"cookie\":\"" + cookie + "\",\"name\":\"" + name + "\"}]}";
}

class PlayFlowTest : public ::testing::Test {
protected:
    // server_ is declared before connectTo_, so it is already constructed and its port is known
    // here. Both service ports map to the one local server.
    PlayFlowTest()
        : connectTo_("ZUNVO_CONNECT_TO",
                     std::string(kServiceHost) + ":80:127.0.0.1:" + std::to_string(server_.port()) +
                         "," + kServiceHost + ":8080:127.0.0.1:" + std::to_string(server_.port())) {
        // The history is made after home_, so its database lands in the test's own data folder.
        history_ = std::make_unique<library::PlayHistory>();
        // The login check is a lambda that reads loggedIn_ on every call, so a test can change it
        // after the flow exists.
        flow_ = std::make_unique<PlayFlow>(host_, *history_, [this] { return loggedIn_; });
        flow_->SetServiceHost(kServiceHost);
        flow_->SetObserver(&observer_);
        // Links the fake host back to the flow, so local opens call RecordResolved as the window
        // would.
        host_.flow = flow_.get();
        history_->ReloadLocalLists();
        // Lets the list reload finish before the test body runs, so later PlayList and StoredRows
        // comparisons start from what was loaded.
        Settle();
        // Default replies: a one-file listing and a playable stream. Tests that need other replies
        // call Serve again.
        Serve(ListingJson(1), StreamJson("第1集.mp4"));
    }
    ~PlayFlowTest() override {
        // The flow holds a reference to *history_, so it is destroyed first. Resetting the history
        // first would leave that reference dangling while the flow shuts down.
        flow_.reset();
        history_.reset();
    }

    void Serve(std::string listing, std::string stream) {
        // The texts are copied into the lambdas, so a later Serve call replaces the handlers for
        // both paths.
        server_.handle("/jx.php", [listing](const HttpRequestRecord&) {
            return HttpReply::Text(200, listing);
        });
        server_.handle("/zazaderazud/zazaderazudServer",
                       [stream](const HttpRequestRecord&) { return HttpReply::Text(200, stream); });
    }
    // Lets the database thread and the queued results finish.
    void Settle() {
        // Waits, pumps, and waits again, because queued results handled by the pump may start more
        // database work, such as recording a listing that has just arrived.
        history_->WaitIdle();
        test::PumpFor(30ms);
        history_->WaitIdle();
        test::PumpFor(10ms);
    }
    // Waits until the road has ended (a final text is shown).
    bool WaitForOutcome(const std::string& text, std::chrono::milliseconds limit = 10s) {
        // Compares the video name exactly. Settle still runs when the limit passes, and the return
        // value says whether the text was seen.
        const bool seen = PumpUntil([&] { return observer_.videoName == text; }, limit);
        Settle();
        return seen;
    }
    bool WaitForStream() {
        const bool seen = PumpUntil([&] { return !host_.streams.empty(); }, 10s);
        Settle();
        return seen;
    }
    // Returns the listing queries in arrival order. The server keeps requests across cases until
    // clearRequests is called.
    std::vector<std::string> ListingHashesAsked() const {
        std::vector<std::string> asked;
        for (const HttpRequestRecord& r : server_.requests()) {
            if (r.path == "/jx.php") {
                asked.push_back(r.query);
            }
        }
        return asked;
    }
    std::vector<std::string> StreamQueries() const {
        std::vector<std::string> asked;
        for (const HttpRequestRecord& r : server_.requests()) {
            if (r.path == "/zazaderazud/zazaderazudServer") {
                asked.push_back(r.query);
            }
        }
        return asked;
    }
    // The rows of tb_record, as stored.
    std::vector<PlayItem> StoredRows() {
        // Waits for pending writes, then opens a separate store. The rows returned are what
        // reached the database, not the history's in-memory list.
        history_->WaitIdle();
        library::HistoryStore store;
        store.Open();
        return store.ReadRecords();
    }

    // Members are declared in dependency order: the test home, then the server, then the variable
    // that needs the server's port. The history and flow come last and are reset explicitly in the
    // destructor.
    test::ScopedTestHome home_;
    HttpTestServer server_;
    test::ScopedEnv connectTo_;
    FakeHost host_;
    RecordingObserver observer_;
    bool loggedIn_ = true;
    std::unique_ptr<library::PlayHistory> history_;
    std::unique_ptr<PlayFlow> flow_;
};

TEST_F(PlayFlowTest, TypedAddressesAskForTheirHashAndShowWhatWasTyped) {
    struct Case {
        const char* what;
        std::string typed;
        std::string asked;  // the query of the listing request
    };
    // A full magnet link with a display name and a tracker. Only the btih hash should reach the
    // listing query.
    const std::string dn = "magnet:?xt=urn:btih:" + kHash + "&dn=%E7%94%B5%E5%BD%B1&tr=udp://x";
    const Case cases[] = {
        {"link with a display name", dn, "hash=" + kHash},
        {"leading text", "看这个 " + dn, "hash=" + kHash},
        {"bare hash", kHash, "hash=" + kHash},
        {"shorter text", "abc", "hash=abc"},
        // Only the bytes a URL cannot carry are escaped.
        {"text with a space", "a b&c", "hash=a%20b%26c"},
    };
    // Requests and events are cleared for each case. Streams are cleared only at the end of a
    // case, so WaitForStream needs a new stream each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.clearRequests();
        observer_.events.clear();
        flow_->SubmitAddress(c.typed, PlayFlow::Submit::kReturnKey);
        // Checked at once after the submit: the address shows the prefix plus exactly what was
        // typed, leading text included, before any reply arrives.
        EXPECT_EQ(observer_.address, std::string(kNowPlayingPrefix) + c.typed);
        // Either ending counts. The case only checks what was asked and shown before that point.
        ASSERT_TRUE(WaitForStream() || WaitForOutcome(StatusText(PlayStatus::kTryOtherLink)));
        EXPECT_EQ(ListingHashesAsked(), std::vector<std::string>{c.asked});
        EXPECT_TRUE(observer_.Saw("time reset"));
        EXPECT_TRUE(observer_.Saw(std::string("name ") + StatusText(PlayStatus::kResolvingMagnet)));
        EXPECT_TRUE(observer_.timerRunning);
        host_.streams.clear();
    }
}

// Four calls: the placeholder and an empty box, each by return key and by button. None should show
// anything or send a request.
TEST_F(PlayFlowTest, ThePlaceholderAndAnEmptyBoxDoNothing) {
    for (const char* typed : {kAddressPlaceholder, ""}) {
        for (auto how : {PlayFlow::Submit::kReturnKey, PlayFlow::Submit::kButton}) {
            flow_->SubmitAddress(typed, how);
        }
    }
    // Pumps for 200 ms so any work queued by the submits has a chance to surface.
    test::PumpFor(200ms);
    EXPECT_TRUE(observer_.events.empty());
    EXPECT_EQ(server_.requestCount(), 0u);
}

// Three entry points are used, and each should open the login once instead of playing, giving 3
// logins.
TEST_F(PlayFlowTest, NobodyLoggedInOpensTheLoginInsteadOfPlaying) {
    loggedIn_ = false;
    auto clip = home_.root() / "a.mp4";
    test::WriteFileBytes(clip, "x");
    flow_->SubmitAddress("magnet:?xt=urn:btih:" + kHash, PlayFlow::Submit::kReturnKey);
    flow_->PlayDroppedFiles({clip.string()});
    flow_->PlayHandedOver(clip.string());
    test::PumpFor(200ms);
    EXPECT_EQ(observer_.logins, 3);
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_TRUE(host_.opened.empty());
    EXPECT_FALSE(observer_.Saw("timer off"));
}

TEST_F(PlayFlowTest, AManyFileListingIsRecordedWholeAndInOrderThenTheStreamPlays) {
    // The stream name has three space-separated words. The title kept is the last word, so "一部 好看的
    // 电影.mp4" gives "电影.mp4".
    Serve(ListingJson(4), StreamJson("一部 好看的 电影.mp4", "FTN5K=0badf00d"));
    flow_->PlayAddress(kHash);
    ASSERT_TRUE(WaitForStream());
    // The first listed file plays; the title is the stream name's last word.
    EXPECT_EQ(StreamQueries(), std::vector<std::string>{"hash=" + kHash + "&index=0"});
    ASSERT_EQ(host_.streams.size(), 1u);
    EXPECT_EQ(host_.streams[0].cookie, "FTN5K=0badf00d");
    EXPECT_EQ(host_.streams[0].address, "http://127.0.0.1:9/stream/" + kHash + "/0/x.mp4");
    EXPECT_EQ(host_.streams[0].titleAtOpen, "电影.mp4");
    EXPECT_EQ(observer_.videoName, "电影.mp4");

    // Play mode 1 marks a hash-road entry. Its hash field holds the torrent hash and its index is
    // the listed torrent_index.
    std::vector<PlayItem> expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back({1, "第" + std::to_string(i + 1) + "集.mp4", kHash, i});
    }
    EXPECT_EQ(history_->PlayList(), expected);
    // Compared with the database too, to show the rows were stored in listing order and not just
    // kept in memory.
    EXPECT_EQ(StoredRows(), expected);
}

TEST_F(PlayFlowTest, ShortOrEmptyStreamRepliesAskForAnotherLink) {
    // Valid JSON padded with blanks to an exact size.
    auto padded = [](std::string json, std::size_t size) {
        EXPECT_LE(json.size(), size);
        json.resize(size, ' ');
        return json;
    };
    const std::string stream =
        "{\"data\":[{\"url\":\"http://127.0.0.1:9/"
        "s\",\"cookie\":\"FTN5K=12345678\",\"name\":\"x\"}]}";
    struct Case {
        const char* what;
        int files;
        std::string reply;
        bool plays;
        std::size_t recorded;
    };
    // The size boundary is between 80 and 81 bytes. A listing of several files is recorded even
    // when its stream reply fails, but a one-file listing is not, and the no-stream cookie records
    // nothing.
    const Case cases[] = {
        {"80 bytes is short", 1, padded(stream, 80), false, 0},
        {"81 bytes is parsed", 1, padded(stream, 81), true, 1},
        {"short, many files: recorded anyway", 3, padded("{}", 80), false, 3},
        {"the no-stream cookie", 3, StreamJson("x", kNoStreamCookie), false, 0},
        {"long but without the texts", 3, padded("{\"data\":[{\"url\":1}]}", 200), false, 3},
        {"an array of the right size", 1, padded("[1,2,3]", 120), false, 0},
    };
    // The history is never cleared between cases, so the expected row count accumulates: 0, 1, 4,
    // 4, 7, 7 after the six cases.
    std::size_t rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.streams.clear();
        // Cleared so that WaitForOutcome cannot match the previous case's text.
        observer_.videoName.clear();
        Serve(ListingJson(c.files), c.reply);
        flow_->PlayAddress(kHash);
        if (c.plays) {
            ASSERT_TRUE(WaitForStream());
            EXPECT_EQ(host_.streams[0].cookie, "FTN5K=12345678");
        } else {
            ASSERT_TRUE(WaitForOutcome(StatusText(PlayStatus::kTryOtherLink)));
            EXPECT_TRUE(host_.streams.empty());
        }
        rows += c.recorded;
        EXPECT_EQ(StoredRows().size(), rows);
        EXPECT_EQ(history_->PlayList().size(), rows);
    }
}

TEST_F(PlayFlowTest, MalformedRepliesEndWithTheirTextAndRecordNothing) {
    struct Case {
        const char* what;
        std::string listing;
        std::string stream;
        PlayStatus shown;
    };
    // Listing failures end with try-other-link, and stream failures end with resolve-failed. The
    // cut-off stream is 90 bytes, above the short-reply size, so it reaches the parser. The nested
    // case is 10000 bytes of brackets.
    const Case cases[] = {
        {"listing not JSON", "<html>502</html>", StreamJson("x"), PlayStatus::kTryOtherLink},
        {"listing an array", "[{\"record_num\":3}]", StreamJson("x"), PlayStatus::kTryOtherLink},
        {"record_num 0", "{\"record_num\":0}", StreamJson("x"), PlayStatus::kTryOtherLink},
        {"record_num negative", "{\"record_num\":-3,\"subfile_list\":[]}", StreamJson("x"),
         PlayStatus::kTryOtherLink},
        {"record_num a text", "{\"record_num\":\"4\"}", StreamJson("x"), PlayStatus::kTryOtherLink},
        {"stream not JSON", ListingJson(2), "Internal error", PlayStatus::kResolveFailed},
        {"stream cut off", ListingJson(2), StreamJson("x").substr(0, 90),
         PlayStatus::kResolveFailed},
        {"nested too deep", ListingJson(2), std::string(5000, '[') + std::string(5000, ']'),
         PlayStatus::kResolveFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        observer_.videoName.clear();
        Serve(c.listing, c.stream);
        flow_->PlayAddress(kHash);
        EXPECT_TRUE(WaitForOutcome(StatusText(c.shown)));
        EXPECT_TRUE(host_.streams.empty());
    }
    // No case leaves a row, including the two-file listings whose stream replies fail.
    EXPECT_TRUE(StoredRows().empty());
    EXPECT_TRUE(history_->PlayList().empty());
}

TEST_F(PlayFlowTest, OddListedNamesAreRecordedWithoutLosingAnything) {
    // Names that test decoding. "+" counts as a space, so the first name keeps only "Bunny.mkv".
    // Stray or invalid escapes stay as they were, and an entry without a filename is recorded with
    // an empty name.
    const std::string listing = "{\"record_num\":6,\"info_hash\":\"" + kHash +
                                "\",\"subfile_list\":["
                                "{\"torrent_index\":0,\"filename\":\"Big%20Buck+Bunny.mkv\"},"
                                "{\"torrent_index\":1,\"filename\":\"It's%20\\\"quoted\\\".mp4\"},"
                                "{\"torrent_index\":2,\"filename\":\"100%\"},"
                                "{\"torrent_index\":3,\"filename\":\"a%zzb%4\"},"
                                "{\"torrent_index\":4,\"filename\":\"bad%FF%FEutf8.mp4\"},"
                                "{\"torrent_index\":5}"
                                "]}";
    Serve(listing, StreamJson("x"));
    flow_->PlayAddress(kHash);
    ASSERT_TRUE(WaitForStream());
    const std::vector<PlayItem> expected = {
        {1, "Bunny.mkv", kHash, 0},
        {1, "\"quoted\".mp4", kHash, 1},
        {1, "100%", kHash, 2},
        {1, "a%zzb%4", kHash, 3},
        {1, "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8.mp4", kHash, 4},
        {1, "", kHash, 5},
    };
    EXPECT_EQ(history_->PlayList(), expected);
    EXPECT_EQ(StoredRows(), expected);
}

TEST_F(PlayFlowTest, ARecordNumBeyondTheListRecordsTheListedFiles) {
    // record_num claims a million files, but only the one listed entry is used. Its torrent_index
    // 7, not 0, goes into the stream query.
    Serve("{\"record_num\":1000000,\"info_hash\":\"" + kHash +
              "\",\"subfile_list\":[{\"torrent_index\":7,\"filename\":\"a.mp4\"}]}",
          StreamJson("a.mp4"));
    flow_->PlayAddress(kHash);
    ASSERT_TRUE(WaitForStream());
    EXPECT_EQ(StreamQueries(), std::vector<std::string>{"hash=" + kHash + "&index=7"});
    EXPECT_EQ(StoredRows(), (std::vector<PlayItem>{{1, "a.mp4", kHash, 7}}));
}

TEST_F(PlayFlowTest, AServiceThatCannotBeReachedIsANetworkError) {
    // Nothing listens where the connections go.
    test::ScopedEnv nowhere("ZUNVO_CONNECT_TO", std::string(kServiceHost) + ":80:127.0.0.1:1," +
                                                    kServiceHost + ":8080:127.0.0.1:1");
    flow_->PlayAddress(kHash);
    EXPECT_TRUE(WaitForOutcome(StatusText(PlayStatus::kNetworkError)));
    EXPECT_EQ(flow_->CurrentState(), PlayFlow::State::kFailed);
    EXPECT_TRUE(StoredRows().empty());
}

TEST_F(PlayFlowTest, ANewStartSupersedesASilentResolutionAndTheFlowJoinsItsWorkers) {
    // The listing handler is registered Silent. The test then expects the flow to still be in
    // kResolving after the request has arrived.
    server_.handle(
        "/jx.php", [](const HttpRequestRecord&) { return HttpReply::Text(200, "{}"); },
        test::ServeOptions::Silent());
    flow_->PlayAddress(kHash);
    ASSERT_TRUE(server_.waitForRequests(1));
    EXPECT_EQ(flow_->CurrentState(), PlayFlow::State::kResolving);
    // The window is not held up: a local file opens at once.
    auto clip = home_.root() / "clip.mp4";
    test::WriteFileBytes(clip, "x");
    // A local file given while the resolution is pending opens on this call, before any pumping.
    flow_->PlayPath(clip.string());
    EXPECT_EQ(host_.opened, std::vector<std::string>{clip.string()});
    Settle();
    EXPECT_EQ(observer_.videoName, "clip.mp4");
    // Destroying the flow while a request is pending must join its workers. The history's database
    // thread is the one worker expected to remain.
    flow_.reset();
    EXPECT_EQ(platform::RunningWorkers(), 1) << "only the history's database thread is left";
}

TEST_F(PlayFlowTest, DroppedFilesPlayTheLastOneUnlessAFolderIsAmongThem) {
    const fs::path a = home_.root() / "一.mp4";
    const fs::path b = home_.root() / "二.mkv";
    const fs::path c = home_.root() / "三 three.avi";
    const fs::path folder = home_.root() / "文件夹";
    for (const fs::path& file : {a, b, c}) {
        test::WriteFileBytes(file, "x");
    }
    fs::create_directories(folder);
    struct Case {
        const char* what;
        std::vector<std::string> dropped;
        std::vector<std::string> opened;
    };
    // A folder anywhere in the drop, or a name that no longer exists, opens nothing. Otherwise
    // only the last file is opened.
    const Case cases[] = {
        {"three files", {a, b, c}, {c}},
        {"a file and a folder", {a.string(), folder.string()}, {}},
        {"a folder first", {folder.string(), a.string()}, {}},
        {"a name that is gone", {a.string(), (home_.root() / "gone.mp4").string()}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        host_.opened.clear();
        observer_.events.clear();
        flow_->PlayDroppedFiles(k.dropped);
        EXPECT_EQ(host_.opened, k.opened);
        if (k.opened.empty()) {
            EXPECT_TRUE(observer_.events.empty());
        } else {
            EXPECT_EQ(observer_.address, std::string(kNowPlayingPrefix) + "三 three.avi");
        }
    }
    Settle();
    // Only the last file of the one drop that played is recorded. Local entries use play mode 0,
    // the full path in the hash field, and index -1.
    EXPECT_EQ(StoredRows(), (std::vector<PlayItem>{{0, "三 three.avi", c.string(), -1}}));
    // The first configuration set is the local-open flag, from the drop.
    EXPECT_EQ(host_.config.front(), std::make_pair(kConfigLocalOpen, std::string("1")));
}

TEST_F(PlayFlowTest, PathsAndFileUrlsHandedOverAreOpenedNotResolved) {
    const fs::path clip = home_.root() / "我的 影片#1.mp4";
    test::WriteFileBytes(clip, "x");
    struct Case {
        std::string handed;
        bool opens;
    };
    const Case cases[] = {
        {clip.string(), true},
        {QUrl::fromLocalFile(QString::fromStdString(clip.string())).toEncoded().toStdString(),
         true},
        {"file://localhost" +
             QUrl::toPercentEncoding(QString::fromStdString(clip.string()), "/").toStdString(),
         true},
        // A path that names nothing is left to the service like any text.
        {(home_.root() / "gone.mp4").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handed);
        host_.opened.clear();
        server_.clearRequests();
        observer_.pages = 0;
        flow_->PlayHandedOver(c.handed);
        // The play page is shown once for every hand-over, whether or not the text names a file.
        EXPECT_EQ(observer_.pages, 1);
        if (c.opens) {
            EXPECT_EQ(host_.opened, std::vector<std::string>{clip.string()});
            EXPECT_EQ(observer_.address, std::string(kNowPlayingPrefix) + "我的 影片#1.mp4");
            test::PumpFor(100ms);
            EXPECT_EQ(server_.requestCount(), 0u);
        } else {
            EXPECT_TRUE(host_.opened.empty());
            EXPECT_TRUE(server_.waitForRequests(1));
        }
    }
}

TEST_F(PlayFlowTest, TheProgramsOwnArgumentWaitsForTheStoredLogin) {
    loggedIn_ = false;
    // The argument is held until AccountKnown is called. loggedIn_ is false here, but no login
    // prompt should appear before that call.
    flow_->PlayWhenAccountKnown(kHash);
    test::PumpFor(100ms);
    EXPECT_EQ(observer_.logins, 0) << "the stored login has not been looked at yet";
    EXPECT_EQ(server_.requestCount(), 0u);
    loggedIn_ = true;  // the stored login was restored
    flow_->AccountKnown();
    EXPECT_TRUE(server_.waitForRequests(1));
    // AccountKnown plays the held argument and shows the play page once.
    EXPECT_EQ(observer_.pages, 1);
    // Later hand-overs play at once.
    flow_->PlayWhenAccountKnown("abc");
    // After the account is known, a hand-over sends its request without another AccountKnown.
    EXPECT_TRUE(server_.waitForRequests(2));
}

TEST_F(PlayFlowTest, ReplayingAHistoryEntryRecordsNothingNew) {
    const fs::path clip = home_.root() / "本地.mp4";
    test::WriteFileBytes(clip, "x");
    // Node 0 is the header, and the two items become nodes 1 and 2.
    history_->AddPlayItems({{1, "第二集.mp4", kHash, 1}, {0, "本地.mp4", clip.string(), -1}});
    Settle();
    ASSERT_EQ(history_->PlayList().size(), 2u);

    // Node 1 is the torrent file: resolved with its own index.
    flow_->PlayHistoryItem(1);
    EXPECT_TRUE(flow_->IsPlayingFromPlaylist());
    EXPECT_EQ(observer_.address, std::string(kNowPlayingPrefix) + "第二集.mp4");
    ASSERT_TRUE(WaitForStream());
    EXPECT_EQ(StreamQueries(), std::vector<std::string>{"hash=" + kHash + "&index=1"});
    EXPECT_EQ(observer_.videoName, "第二集.mp4");

    // Node 2 is the local file: opened, and the title shown is still the
    // previous history title.
    flow_->PlayHistoryItem(2);
    EXPECT_EQ(host_.opened, std::vector<std::string>{clip.string()});
    EXPECT_EQ(observer_.videoName, "第二集.mp4");

    // The header and nodes past the list play nothing.
    flow_->PlayHistoryItem(0);
    flow_->PlayHistoryItem(3);
    Settle();
    EXPECT_EQ(host_.opened.size(), 1u);
    EXPECT_EQ(StoredRows().size(), 2u);
    EXPECT_EQ(history_->PlayList().size(), 2u);

    // Typing a link ends the replay: its files are recorded again.
    flow_->SubmitAddress(kHash, PlayFlow::Submit::kReturnKey);
    // The stream from node 1 was not cleared, so two streams mean the typed hash has played. Its
    // default one-file listing adds a third row.
    ASSERT_TRUE(PumpUntil([&] { return host_.streams.size() == 2; }, 10s));
    Settle();
    EXPECT_FALSE(flow_->IsPlayingFromPlaylist());
    EXPECT_EQ(StoredRows().size(), 3u);
}

TEST_F(PlayFlowTest, TheRefreshButtonKeepsAReplayGoing) {
    history_->AddPlayItems({{1, "旧.mp4", kHash, 0}});
    Settle();
    flow_->PlayHistoryItem(1);
    ASSERT_TRUE(WaitForStream());
    // The button submit, unlike the return key, keeps the flow in replay. No new row is stored,
    // and the history title stays on screen.
    flow_->SubmitAddress(kHash, PlayFlow::Submit::kButton);
    ASSERT_TRUE(PumpUntil([&] { return host_.streams.size() == 2; }, 10s));
    Settle();
    EXPECT_TRUE(flow_->IsPlayingFromPlaylist());
    EXPECT_EQ(observer_.videoName, "旧.mp4");
    EXPECT_EQ(StoredRows().size(), 1u);
}

TEST_F(PlayFlowTest, TorrentFilesTakeTheHashRoad) {
    // A bencoded info dictionary. The hash the flow should ask for is the upper-case hex SHA-1 of
    // exactly these bytes.
    const std::string info =
        "d6:lengthi3e4:name5:a.mp412:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaae";
    const std::string hash =
        QCryptographicHash::hash(QByteArray::fromStdString(info), QCryptographicHash::Sha1)
            .toHex()
            .toUpper()
            .toStdString();
    const fs::path torrent = home_.root() / "电影.torrent";
    test::WriteFileBytes(torrent, "d8:announce9:http://x/4:info" + info + "e");
    const fs::path broken = home_.root() / "broken.torrent";
    // A torrent with no info dictionary, used to reach the torrent-failed ending.
    test::WriteFileBytes(broken, "d8:announce9:http://x/e");

    EXPECT_TRUE(flow_->Open(torrent.string()));
    // The parsing text is shown on the Open call itself, before any pumping.
    EXPECT_EQ(observer_.videoName, StatusText(PlayStatus::kParsingTorrent));
    ASSERT_TRUE(WaitForStream());
    EXPECT_EQ(ListingHashesAsked(), std::vector<std::string>{"hash=" + hash});
    EXPECT_TRUE(host_.opened.empty()) << "a torrent never goes to the engine as media";

    // Open returns true even for the broken torrent. The failure only shows later as the
    // torrent-failed text.
    EXPECT_TRUE(flow_->Open(broken.string()));
    EXPECT_TRUE(WaitForOutcome(StatusText(PlayStatus::kTorrentFailed)));
    // Two requests in all: the listing and the stream for the good torrent, and none for the
    // broken one.
    EXPECT_EQ(server_.requestCount(), 2u);
    for (const auto& set : host_.config) {
        EXPECT_EQ(set, std::make_pair(kConfigLocalOpen, std::string("1")));
    }
    // One local-open flag is set per Open call, for two in all.
    EXPECT_EQ(host_.config.size(), 2u);
}

TEST_F(PlayFlowTest, WithoutAnEngineNothingStartsAndTheUserIsTold) {
    host_.engine = false;
    const fs::path clip = home_.root() / "a.mp4";
    test::WriteFileBytes(clip, "x");
    flow_->PlayAddress(kHash);
    flow_->PlayDroppedFiles({clip.string()});
    EXPECT_FALSE(flow_->OpenChosenFile(clip.string()));
    test::PumpFor(200ms);
    // Each of the three entry points shows the missing-engine message once, and none sends a
    // request, opens a file or stores a row.
    EXPECT_EQ(host_.engineMissingShown, 3);
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_TRUE(host_.opened.empty());
    EXPECT_TRUE(StoredRows().empty());
}

// The hash road against the reference service: a folder of four files in
// its library, asked for by the torrent's hash.
TEST(PlayFlowService, TheReferenceServiceListsRecordsAndStreamsAManyFileTorrent) {
    test::ScopedTestHome home;
    const fs::path library = home.root() / "library";
    // Four files in one folder of the service's library. The catalogue search below matches the
    // folder's name.
    for (const char* name : {"一 第一集.mp4", "二 第二集.mp4", "三 第三集.mp4", "四 第四集.mp4"}) {
        test::WriteFileBytes(library / "动画 全集" / name, std::string(5000, 'x'));
    }
    test::ServiceLauncher service({library, {}, 120});
    test::ScopedEnv connect(
        "ZUNVO_CONNECT_TO",
        std::string(kServiceHost) + ":80:127.0.0.1:" + std::to_string(service.Port()) + "," +
            kServiceHost + ":8080:127.0.0.1:" + std::to_string(service.Port8080()));
    // The torrent's hash, as the catalogue lists it.
    std::string found;
    // A catalogue search on the 8080 port. HttpGet returns 0 on success and fills found with the
    // reply body.
    ASSERT_EQ(HttpGet("http://" + std::string(kServiceHost) +
                          ":8080/zazaderazud/zazaderazudSeach?name=%E5%85%A8%E9%9B%86&page=1",
                      found),
              0);
    const std::size_t at = found.find("\"torrent_hash\"");
    ASSERT_NE(at, std::string::npos) << found;
    // The key text "\"torrent_hash\"" is 14 characters long. Searching from at+15 skips the key
    // and the character after it, finds the value's opening quote, and takes the 40 characters
    // after it.
    const std::string hash = found.substr(found.find('"', at + 15) + 1, 40);

    FakeHost host;
    RecordingObserver observer;
    library::PlayHistory history;
    // This host's flow pointer stays null, so local opens would not be reported back. Only the
    // stream matters in this test.
    PlayFlow flow(host, history, [] { return true; });
    flow.SetServiceHost(kServiceHost);
    flow.SetObserver(&observer);
    flow.SubmitAddress("magnet:?xt=urn:btih:" + hash + "&dn=x", PlayFlow::Submit::kReturnKey);
    ASSERT_TRUE(PumpUntil([&] { return !host.streams.empty(); }, 20s)) << observer.videoName;
    history.WaitIdle();
    test::PumpFor(50ms);

    ASSERT_EQ(history.PlayList().size(), 4u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 4; ++i) {
        const PlayItem& item = history.PlayList()[i];
        names.push_back(item.name);
        EXPECT_EQ(item.play_mode, 1);
        EXPECT_EQ(item.hash, hash);
        EXPECT_EQ(item.torrent_index, static_cast<int>(i));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"第一集.mp4", "第三集.mp4", "第二集.mp4", "第四集.mp4"}))
        << "the torrent's own (byte) order, each name after its last space";
    library::HistoryStore store;
    store.Open();
    EXPECT_EQ(store.ReadRecords(), history.PlayList());
    // The stream of the first file, with the service's cookie.
    EXPECT_EQ(host.streams[0].cookie.rfind("FTN5K=", 0), 0u);
    // The cookie is the 6-character prefix plus 8 more characters, 14 in all.
    EXPECT_EQ(host.streams[0].cookie.size(), 14u);
    EXPECT_NE(host.streams[0].address.find("/stream/" + hash + "/0/"), std::string::npos);
    EXPECT_EQ(host.streams[0].titleAtOpen, "第一集.mp4");
}

}  // namespace
}  // namespace zunvo::media

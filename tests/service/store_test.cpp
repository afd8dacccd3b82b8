// The service database, both back ends against one table of cases: SQLite
// in a temporary folder and PostgreSQL in a throw-away cluster.
#include "service/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <pqxx/pqxx>
#include <thread>

#include "postgres_cluster.h"
#include "service/postgres_store.h"
#include "support/test_env.h"

namespace zunvo::service {
namespace {

Film MakeFilm(const std::string& name, int n) {
    return Film{name, 1000 + n, "2026-01-01 00:00:00", "sha-" + std::to_string(n), "hash", 0};
}

std::vector<std::string> Names(const std::vector<Film>& films) {
    std::vector<std::string> names;
    for (const Film& film : films) {
        names.push_back(film.name);
    }
    return names;
}

// A notification takes milliseconds; these leave room for a loaded machine.
constexpr std::chrono::milliseconds kListenerUp{10000};
constexpr std::chrono::milliseconds kHeard{5000};

// Whether a search of `text` on `store` finds exactly `names` within kHeard.
::testing::AssertionResult FoundSoon(Store& store, const std::string& text,
                                     const std::vector<std::string>& names) {
    std::vector<std::string> last;
    if (zunvo::test::PollUntil(
            [&] {
                last = Names(store.SearchFilms(text, 1));
                return last == names;
            },
            kHeard, std::chrono::milliseconds(2))) {
        return ::testing::AssertionSuccess();
    }
    std::string found;
    for (const std::string& name : last) {
        found += " [" + name + "]";
    }
    return ::testing::AssertionFailure() << "searching " << text << " still finds" << found;
}

// One PostgreSQL server for the whole run, started by the first test that
// needs it and stopped when the run ends, passed or failed; a new database
// for each test.
class ClusterEnvironment : public ::testing::Environment {
public:
    zunvo::test::PostgresCluster& Get() {
        if (!cluster_) {
            cluster_ = std::make_unique<zunvo::test::PostgresCluster>();
        }
        return *cluster_;
    }
    void TearDown() override { cluster_.reset(); }

private:
    std::unique_ptr<zunvo::test::PostgresCluster> cluster_;
};

ClusterEnvironment* const kClusterEnvironment = static_cast<ClusterEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment));

zunvo::test::PostgresCluster& Cluster() {
    return kClusterEnvironment->Get();
}

class ServiceStore : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            store_ = OpenStore((home_.root() / "service.db").string());
        } else {
            store_ = OpenStore(Cluster().NewDatabase());
        }
    }
    zunvo::test::ScopedTestHome home_;
    std::unique_ptr<Store> store_;
};

INSTANTIATE_TEST_SUITE_P(Backends, ServiceStore, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(ServiceStore, SearchFollowsEveryChangeOfTheCatalogue) {
    Store& store = *store_;
    store.PutFilm(MakeFilm("星空漫游", 1), false);
    store.PutFilm(MakeFilm("The Matrix", 2), false);
    EXPECT_EQ(Names(store.SearchFilms("星空", 1)), std::vector<std::string>{"星空漫游"});

    // Added after a search: the next search sees it.
    store.PutFilm(MakeFilm("星空 第二部", 3), false);
    EXPECT_EQ(Names(store.SearchFilms("星空", 1)),
              (std::vector<std::string>{"星空漫游", "星空 第二部"}));
    // Replaced under the same sha1: the old name no longer matches.
    store.PutFilm(MakeFilm("大海", 1), false);
    EXPECT_EQ(Names(store.SearchFilms("星空", 1)), std::vector<std::string>{"星空 第二部"});

    std::vector<Film> many;
    for (int i = 0; i < 45; ++i) {
        many.push_back(MakeFilm("片 " + std::to_string(100 + i), 100 + i));
    }
    many.push_back(MakeFilm("abcx", 200));
    many.push_back(MakeFilm("xBcd", 201));
    store.PutFilms(many);
    struct Case {
        std::string text;
        int page;
        std::size_t count;
        std::string first;
    };
    const Case cases[] = {
        {"片 ", 1, 20, "片 100"},       {"片 ", 3, 5, "片 140"}, {"片 ", 4, 0, ""},
        {"MATRIX", 1, 1, "The Matrix"}, {"x\n", 1, 0, ""},       {"", 1, 20, "大海"},
        {"片 1", 2, 20, "片 120"},  // each film counts once however often it matches
        {"片 14", 1, 5, "片 140"},      {"二部", 1, 1, "星空 第二部"},
        {"空 第", 1, 1, "星空 第二部"},  // across characters of different widths
        {"XBC", 1, 1, "xBcd"},          {"bc", 1, 2, "abcx"},
        {"abcd", 1, 0, ""},  // each run of it is in some film, the whole in none
        {"bcx", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " page " + std::to_string(c.page));
        auto found = store.SearchFilms(c.text, c.page);
        ASSERT_EQ(found.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(found[0].name, c.first);
        }
    }
    EXPECT_EQ(store.FilmCount(), 50);
}

TEST_P(ServiceStore, AccountsKeepHashesAndAnswerLogins) {
    Store& store = *store_;
    const std::int64_t uid = store.PutUser("影迷", "pw", false, true);
    EXPECT_GT(uid, 10000);
    EXPECT_TRUE(store.CheckLogin("影迷", "pw").has_value());
    EXPECT_FALSE(store.CheckLogin("影迷", "PW").has_value());
    EXPECT_FALSE(store.CheckLogin("nobody", "pw").has_value());
    // Setting the account again keeps its uid and takes the new password and flags.
    EXPECT_EQ(store.PutUser("影迷", "new", true, false), uid);
    EXPECT_FALSE(store.CheckLogin("影迷", "pw").has_value());
    auto user = store.CheckLogin("影迷", "new");
    ASSERT_TRUE(user.has_value());
    EXPECT_TRUE(user->vip);
    EXPECT_FALSE(user->mayDownload);
    EXPECT_NE(store.PutUser("other", "x", false, false), uid);
    EXPECT_TRUE(store.SetVip(uid, false));
    EXPECT_FALSE(store.SetVip(424242, true));
    EXPECT_FALSE(store.FindUser(uid)->vip);
}

TEST_P(ServiceStore, FavouritesKeepTheirOrderPerAccount) {
    Store& store = *store_;
    auto favourite = [](int n) {
        std::string id = std::to_string(n);
        return Favourite{"sha" + id, "th" + id, "片 " + id, id + "00", "2026", "0", "http://x/"};
    };
    for (int n = 1; n <= 25; ++n) {
        store.PutFavourite(7, favourite(n));
    }
    store.PutFavourite(8, favourite(99));
    Favourite changed = favourite(3);
    changed.name = "改名";
    store.PutFavourite(7, changed);  // replaced in place, keeps its position

    struct Case {
        std::int64_t uid;
        int page;
        std::vector<std::string> firstNames;
        std::size_t count;
    };
    const Case cases[] = {
        {7, 1, {"片 1", "片 2", "改名"}, 20},
        {7, 2, {"片 21"}, 5},
        {7, 3, {}, 0},
        {8, 1, {"片 99"}, 1},
        {9, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid) + " page " + std::to_string(c.page));
        auto listed = store.ListFavourites(c.uid, c.page);
        ASSERT_EQ(listed.size(), c.count);
        for (std::size_t i = 0; i < c.firstNames.size(); ++i) {
            EXPECT_EQ(listed[i].name, c.firstNames[i]);
        }
    }
    EXPECT_EQ(store.ListFavourites(7, 1)[2].url, "http://x/");
    EXPECT_TRUE(store.DeleteFavourite(7, "sha1"));
    EXPECT_FALSE(store.DeleteFavourite(7, "sha1"));
    EXPECT_FALSE(store.DeleteFavourite(8, "sha2"));
    EXPECT_EQ(store.ListFavourites(7, 1)[0].name, "片 2");
}

TEST_P(ServiceStore, TorrentsCarryTheirFilesAndLibraryFilms) {
    Store& store = *store_;
    const std::string hash(40, 'a');
    TorrentRecord torrent{hash, "合集", "合集", "sig1", "/data/torrents/a.torrent"};
    std::vector<TorrentFile> files = {{0, "甲.mp4", "合集/甲.mp4", 100, false},
                                      {1, ".pad/1", "", 12, true},
                                      {2, "乙.mp4", "合集/乙.mp4", 200, false}};
    Film film{"合集 甲", 100, "2026-01-01 00:00:00", std::string(40, 'b'), hash, 0};
    store.PutFilm(MakeFilm("imported", 1), false);
    store.PutTorrent(torrent, files, {film});
    ASSERT_TRUE(store.FindTorrent(hash).has_value());
    EXPECT_EQ(store.FindTorrentByPath("合集")->signature, "sig1");
    auto stored = store.TorrentFiles(hash);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].isPad, true);
    EXPECT_EQ(stored[2].pathInTorrent, "乙.mp4");
    EXPECT_EQ(stored[2].size, 200);
    EXPECT_EQ(store.FindFilm(film.sha1)->torrentHash, hash);
    EXPECT_EQ(store.AllTorrents().size(), 1u);

    // Made again from a changed folder: the old files go with the old record.
    torrent.signature = "sig2";
    store.PutTorrent(torrent, {files[0]}, {film});
    EXPECT_EQ(store.TorrentFiles(hash).size(), 1u);
    EXPECT_EQ(store.FindTorrent(hash)->signature, "sig2");

    store.RemoveTorrent(hash);
    EXPECT_FALSE(store.FindTorrent(hash).has_value());
    EXPECT_TRUE(store.TorrentFiles(hash).empty());
    EXPECT_FALSE(store.FindFilm(film.sha1).has_value()) << "library films leave with the torrent";
    EXPECT_TRUE(store.FindFilm("sha-1").has_value()) << "imported films stay";
    EXPECT_EQ(store.RandomFilms(5).size(), 1u);
}

// Starts the shared cluster again when a test that stopped it ends early.
struct ClusterBackOnExit {
    ~ClusterBackOnExit() {
        if (!started) {
            Cluster().Start();
        }
    }
    bool started = false;
};

// The server restarted under a running store: calls fail with
// StoreUnavailable while it is down and work again once it is back, on the
// same store object.
TEST(PostgresStoreRestart, CallsFailCleanlyWhileTheServerIsDownAndRecover) {
    PostgresStore store(Cluster().NewDatabase());
    const std::int64_t uid = store.PutUser("影迷", "pw", true, true);
    ASSERT_TRUE(store.FindUser(uid).has_value());

    Cluster().Stop();
    ClusterBackOnExit restart;
    EXPECT_THROW(store.FindUser(uid), StoreUnavailable);
    EXPECT_THROW(store.SearchFilms("x", 1), StoreUnavailable);
    EXPECT_THROW(store.PutFavourite(uid, Favourite{"h", "t", "n", "1", "2", "0", "u"}),
                 StoreUnavailable);

    Cluster().Start();
    restart.started = true;
    auto user = store.CheckLogin("影迷", "pw");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, uid);
    store.PutFavourite(uid, Favourite{"h", "t", "n", "1", "2", "0", "u"});
    EXPECT_EQ(store.ListFavourites(uid, 1).size(), 1u);
}

// Two stores on one database, as two instances: each sees the other's
// writes at once, and a schema already migrated is left as it is.
TEST(PostgresStoreShared, TwoStoresOnOneDatabaseSeeEachOthersWrites) {
    const std::string uri = Cluster().NewDatabase();
    PostgresStore first(uri);
    PostgresStore second(uri);
    const std::int64_t uid = first.PutUser("a", "pw", false, true);
    EXPECT_NE(second.PutUser("b", "pw", false, true), uid);
    EXPECT_TRUE(second.CheckLogin("a", "pw").has_value());
    second.PutFilm(MakeFilm("共享影片", 1), false);
    EXPECT_TRUE(FoundSoon(first, "共享", {"共享影片"}));
    EXPECT_TRUE(first.SetVip(uid, true));
    EXPECT_TRUE(second.FindUser(uid)->vip);
}

// A film added through another instance is found within moments by an
// instance however busy it is with searches already under way, and while it
// listens for changes none of those searches asks the database anything.
TEST(PostgresStoreShared, AFilmAddedThroughOneIsFoundAtOnceByABusyOther) {
    const std::string uri = Cluster().NewDatabase();
    PostgresStore busy(uri);
    PostgresStore other(uri);
    busy.PutFilm(MakeFilm("背景片", 1), false);
    ASSERT_TRUE(zunvo::test::PollUntil([&] { return busy.Listening(); }, kListenerUp));
    const std::uint64_t checks = busy.VersionChecks();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> searchers;
    for (int t = 0; t < 8; ++t) {
        searchers.emplace_back([&] {
            while (!stop) {
                if (busy.SearchFilms("背景", 1).size() != 1) {
                    ++failures;
                }
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        const std::string name = "新片" + std::to_string(i) + "号";
        other.PutFilm(MakeFilm(name, 100 + i), false);
        EXPECT_TRUE(FoundSoon(busy, name, {name}));
    }
    stop = true;
    for (auto& searcher : searchers) {
        searcher.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(busy.Listening());
    EXPECT_EQ(busy.VersionChecks(), checks) << "searches asked the database for the version";
}

// Many request threads at once share a bounded pool: every call succeeds,
// and the server never sees more of the store's connections than its cap,
// plus the one that listens for catalogue changes.
TEST(PostgresStorePool, ManyThreadsAtOnceStayWithinTheCap) {
    const std::string uri = Cluster().NewDatabase();
    const std::string database = uri.substr(uri.rfind('/') + 1);
    PostgresStore store(uri);
    const std::int64_t uid = store.PutUser("a", "pw", false, true);
    store.PutFilm(MakeFilm("共享影片", 1), false);

    pqxx::connection watcher(uri);
    // The store's pooled connections, or (listener) its listening ones.
    auto connections = [&](bool listener = false) {
        pqxx::nontransaction query(watcher);
        return query
            .exec_params("SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND pid <> "
                         "pg_backend_pid() AND (application_name = $2) = $3",
                         database, std::string(PostgresStore::kListenerName), listener)[0][0]
            .as<int>();
    };
    ASSERT_TRUE(zunvo::test::PollUntil([&] { return store.Listening(); }, kListenerUp));
    EXPECT_EQ(connections(true), 1);
    constexpr int kThreads = 4 * PostgresStore::kMaxConnections;
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready < kThreads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 20; ++i) {
                try {
                    if (!store.FindUser(uid) || store.SearchFilms("共享", 1).size() != 1) {
                        ++failures;
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    int most = 0;
    std::thread watch([&] {
        while (!done) {
            most = std::max(most, connections());
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    done = true;
    watch.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GE(most, 1);
    EXPECT_LE(most, PostgresStore::kMaxConnections);
    EXPECT_LE(connections(), PostgresStore::kMaxConnections);
    EXPECT_EQ(connections(true), 1);
}

// Every kind of change through one instance reaches a listening other by
// notification: the other finds it without asking for the version, and the
// writer's own next search sees its change at once.
TEST(PostgresStoreListener, EveryChangeThroughOneIsHeardByTheOther) {
    const std::string uri = Cluster().NewDatabase();
    PostgresStore writer(uri);
    PostgresStore reader(uri);
    ASSERT_TRUE(zunvo::test::PollUntil(
        [&] { return writer.Listening() && reader.Listening(); }, kListenerUp));
    ASSERT_TRUE(FoundSoon(reader, "", {}));
    const std::uint64_t writerChecks = writer.VersionChecks();
    const std::uint64_t readerChecks = reader.VersionChecks();

    const std::string hash(40, 'c');
    const TorrentRecord torrent{hash, "文件夹", "文件夹", "sig", "/t/c.torrent"};
    const Film libraryFilm{"文件夹 片甲", 10, "2026-01-01 00:00:00", "sha-lib", hash, 0};
    struct Change {
        std::string what;
        std::function<void()> make;
        std::string search;
        std::vector<std::string> found;
    };
    const std::vector<Change> changes = {
        {"one film added", [&] { writer.PutFilm(MakeFilm("监听影片", 1), false); }, "监听",
         {"监听影片"}},
        {"a film renamed", [&] { writer.PutFilm(MakeFilm("改名影片", 1), false); }, "监听", {}},
        {"a catalogue imported",
         [&] { writer.PutFilms({MakeFilm("导入甲", 2), MakeFilm("导入乙", 3)}); }, "导入",
         {"导入甲", "导入乙"}},
        {"a library torrent made", [&] { writer.PutTorrent(torrent, {}, {libraryFilm}); }, "片甲",
         {"文件夹 片甲"}},
        {"a library torrent removed", [&] { writer.RemoveTorrent(hash); }, "片甲", {}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        EXPECT_EQ(Names(writer.SearchFilms(change.search, 1)), change.found);
        EXPECT_TRUE(FoundSoon(reader, change.search, change.found));
    }
    for (int i = 0; i < 100; ++i) {
        reader.SearchFilms("导入", 1);
    }
    EXPECT_TRUE(writer.Listening() && reader.Listening());
    EXPECT_EQ(writer.VersionChecks(), writerChecks);
    EXPECT_EQ(reader.VersionChecks(), readerChecks);
}

// The server restarts under a listening instance: while its listener is
// down every search asks the database (failing while it is unreachable,
// never served from an old copy), a change made before the listener is back
// is seen the moment it is, and from then on notifications serve again. A
// store that goes while its listener waits to retry goes at once.
TEST(PostgresStoreListener, AServerRestartNeverServesAStaleSearch) {
    const std::string uri = Cluster().NewDatabase();
    // A slow retry keeps the listener down long enough to look at both sides.
    PostgresStore::ListenerTiming slow;
    slow.firstRetry = slow.lastRetry = std::chrono::milliseconds(6000);
    PostgresStore reader(uri, slow);
    PostgresStore writer(uri);
    PostgresStore::ListenerTiming never;
    never.firstRetry = never.lastRetry = std::chrono::milliseconds(600000);
    auto leaving = std::make_unique<PostgresStore>(uri, never);
    writer.PutFilm(MakeFilm("重启前", 1), false);
    ASSERT_TRUE(zunvo::test::PollUntil(
        [&] { return reader.Listening() && writer.Listening() && leaving->Listening(); },
        kListenerUp));
    ASSERT_TRUE(FoundSoon(reader, "重启", {"重启前"}));

    Cluster().Stop();
    ClusterBackOnExit restart;
    ASSERT_TRUE(zunvo::test::PollUntil(
        [&] { return !reader.Listening() && !leaving->Listening(); }, kHeard));
    EXPECT_THROW(reader.SearchFilms("重启", 1), StoreUnavailable);

    // Waiting ten minutes to retry does not hold up the store's end.
    const auto leaveStart = std::chrono::steady_clock::now();
    leaving.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - leaveStart, std::chrono::seconds(30));

    Cluster().Start();
    restart.started = true;
    const std::uint64_t checks = reader.VersionChecks();
    writer.PutFilm(MakeFilm("重启后甲", 2), false);
    ASSERT_FALSE(reader.Listening()) << "the listener came back too early to test the fallback";
    EXPECT_EQ(Names(reader.SearchFilms("重启后", 1)), std::vector<std::string>{"重启后甲"});
    EXPECT_GT(reader.VersionChecks(), checks);

    // Changed while the listener is still down, first searched once it is up.
    writer.PutFilm(MakeFilm("重启后乙", 3), false);
    ASSERT_FALSE(reader.Listening());
    ASSERT_TRUE(zunvo::test::PollUntil([&] { return reader.Listening(); }, kListenerUp));
    const std::uint64_t listeningChecks = reader.VersionChecks();
    EXPECT_EQ(Names(reader.SearchFilms("重启后", 1)),
              (std::vector<std::string>{"重启后甲", "重启后乙"}));

    writer.PutFilm(MakeFilm("重启后丙", 4), false);
    EXPECT_TRUE(FoundSoon(reader, "丙", {"重启后丙"}));
    EXPECT_EQ(reader.VersionChecks(), listeningChecks);
}

}  // namespace
}  // namespace zunvo::service

// Torrents made from the library folder, and kept while their files stay the same.
#include "service/library_indexer.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/test_env.h"

namespace zunvo::service {
namespace {

namespace fs = std::filesystem;

TEST(ServiceLibraryIndexer, MakesKeepsRemakesAndDropsTorrents) {
    zunvo::test::ScopedTestHome home;
    const fs::path library = home.root() / "library";
    zunvo::test::WriteFileBytes(library / "单片.mp4", std::string(70000, 'a'));
    zunvo::test::WriteFileBytes(library / "合集" / "b.mkv", std::string(40000, 'b'));
    zunvo::test::WriteFileBytes(library / "合集" / "a.mp4", std::string(30000, 'c'));
    zunvo::test::WriteFileBytes(library / "合集" / ".hidden.mp4", "x");
    zunvo::test::WriteFileBytes(library / "notes.txt", "not media, not a folder");
    SqliteStore store((home.root() / "service.db").string());
    LibraryIndexer indexer(store, library, home.root() / "torrents");

    struct Step {
        const char* what;
        std::function<void()> change;
        int made;
        int kept;
        int removed;
    };
    const Step steps[] = {
        {"first run", [] {}, 2, 0, 0},
        {"nothing changed", [] {}, 0, 2, 0},
        {"a file grew",
         [&] { zunvo::test::WriteFileBytes(library / "单片.mp4", std::string(80000, 'a')); }, 1, 1,
         0},
        {"a folder went away", [&] { fs::remove_all(library / "合集"); }, 0, 1, 1},
    };
    std::string firstHash;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        auto result = indexer.Run();
        EXPECT_EQ(result.made, step.made);
        EXPECT_EQ(result.kept, step.kept);
        EXPECT_EQ(result.removed, step.removed);
        for (const TorrentRecord& torrent : store.AllTorrents()) {
            EXPECT_TRUE(fs::exists(torrent.torrentFile)) << torrent.torrentFile;
            EXPECT_EQ(torrent.infoHash.size(), 40u);
        }
    }
    // What is left: the single file, remade with its new content.
    auto torrents = store.AllTorrents();
    ASSERT_EQ(torrents.size(), 1u);
    auto files = store.TorrentFiles(torrents[0].infoHash);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 80000);
    auto films = store.SearchFilms("单片", 1);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].torrentHash, torrents[0].infoHash);
    EXPECT_EQ(films[0].sha1, FileSha1(library / "单片.mp4"));
    // The folder's films went with it.
    EXPECT_TRUE(store.SearchFilms("合集", 1).empty());
    EXPECT_EQ(store.FilmCount(), 1);
}

TEST(ServiceLibraryIndexer, FolderFilesAreListedInNameOrderWithoutHiddenOnes) {
    zunvo::test::ScopedTestHome home;
    const fs::path library = home.root() / "library";
    zunvo::test::WriteFileBytes(library / "合集" / "b.mkv", std::string(40000, 'b'));
    zunvo::test::WriteFileBytes(library / "合集" / "a.mp4", std::string(30000, 'c'));
    zunvo::test::WriteFileBytes(library / "合集" / "a.srt", "1\n");
    zunvo::test::WriteFileBytes(library / "合集" / ".hidden.mp4", "x");
    SqliteStore store((home.root() / "service.db").string());
    LibraryIndexer(store, library, home.root() / "torrents").Run();
    auto torrents = store.AllTorrents();
    ASSERT_EQ(torrents.size(), 1u);
    std::vector<std::string> names;
    for (const TorrentFile& file : store.TorrentFiles(torrents[0].infoHash)) {
        names.push_back(file.pathInTorrent);
        EXPECT_EQ(file.libraryPath, "合集/" + file.pathInTorrent);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp4", "a.srt", "b.mkv"}));
    // Media files become films, the subtitle does not.
    EXPECT_EQ(store.FilmCount(), 2);
}

}  // namespace
}  // namespace zunvo::service

// A database file made of the fuzz bytes, opened and used through the SQLite
// layer and the history store: every outcome must be a result or a
// CppSQLite3Exception, never a crash, a leak or a hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/cpp_sqlite3_db.h"
#include "library/cpp_sqlite3_exception.h"
#include "library/history_store.h"

namespace {
namespace fs = std::filesystem;

// A folder of this process, removed when it ends.
class ScratchFolder {
public:
    ScratchFolder() {
        // In memory when possible: the store syncs every write to disk.
        std::error_code error;
        const fs::path base =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "fuzz-library-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : ".";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (path_ != ".") {
            fs::remove_all(path_, ignored);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& WorkFolder() {
    static const ScratchFolder folder;
    return folder.path();
}

void WriteDatabase(const std::string& path, const uint8_t* data, size_t size) {
    // What an earlier input left beside the file would be taken for part of
    // this one (a hot journal is played back on open).
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(path + suffix, ignored);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ThroughTheLayer(const std::string& path) {
    try {
        zunvo::CppSQLite3DB db;
        db.OpenDatabase(path.c_str());
        for (const char* sql : {"select name, sql from sqlite_master", "select name,url from url",
                                "select play_mode,hash,torrent_index,name from tb_record"}) {
            try {
                zunvo::CppSQLite3Query query = db.ExecuteQuery(sql);
                for (int rows = 0; !query.IsEnd() && rows < 1000; ++rows) {
                    for (int column = 0; column < query.ColumnCount(); ++column) {
                        const char* text = query.ColumnText(column);
                        if (text) {
                            volatile size_t length = std::char_traits<char>::length(text);
                            (void)length;
                        }
                    }
                    query.NextRow();
                }
                query.Finalize();
            } catch (const zunvo::CppSQLite3Exception&) {
            }
        }
    } catch (const zunvo::CppSQLite3Exception&) {
    }
}

void ThroughTheStore(const std::string& path) {
    const std::string folder = WorkFolder();
    zunvo::library::HistoryStore store(path, folder + "/no-template.db", folder + "/config.ini");
    const auto attempt = [](auto&& operation) {
        try {
            operation();
        } catch (const zunvo::CppSQLite3Exception&) {
        }
    };
    attempt([&] { store.Reload(); });
    attempt([&] {
        store.AddPlayRecord({1, "It's 名字", "0123456789abcdef0123456789abcdef01234567", -1});
    });
    attempt([&] { store.AddPlayRecords({{0, "a'b", "/v/a.mp4", -1}, {1, "c", "d", 2}}); });
    attempt([&] { store.AddBookmark("O'Brien", "http://x/'"); });
    attempt([&] { store.DeleteLastBookmark(); });
    attempt([&] { store.DeletePlayRecords("a'b"); });
    attempt([&] { store.Reload(); });
    attempt([&] { store.ClearPlayHistory(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refused file logs a warning; thousands a second drown the output.
    setenv("QT_LOGGING_RULES", "zunvo.library.warning=false", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WorkFolder() + "/input.db";
    WriteDatabase(path, data, size);
    ThroughTheLayer(path);
    WriteDatabase(path, data, size);
    ThroughTheStore(path);
    return 0;
}

#pragma once

#include <filesystem>
#include <string>

#include "service/store.h"

namespace zunvo::service {

// Makes a real .torrent for every media file at the top of the library folder
// and for every folder in it (a many-file torrent), keeps them in the data
// folder and lists them, and their media files as films, in the store.
// Torrents whose files have not changed (same names, sizes and times) are kept.
class LibraryIndexer {
public:
    LibraryIndexer(Store& store, std::filesystem::path library, std::filesystem::path torrentDir);

    struct Result {
        int made = 0;
        int kept = 0;
        int removed = 0;
    };
    Result Run();

    static bool IsMediaFile(const std::filesystem::path& path);

private:
    void IndexItem(const std::filesystem::path& item, const std::string& signature);

    Store& store_;
    std::filesystem::path library_;
    std::filesystem::path torrentDir_;
};

// SHA-1 of a file's bytes as 40 lower-case hexadecimal characters.
std::string FileSha1(const std::filesystem::path& path);

}  // namespace zunvo::service

// Throughput of TorrentInfoHash on a large torrent: the whole file is read,
// searched for the key, walked and hashed. ZUNVO_BENCH_TORRENT names the file
// to use; otherwise a 10 MB torrent is written to a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/torrent_info_hash.h"

namespace {

namespace fs = std::filesystem;

// A torrent whose info dictionary holds a 10 MB "pieces" string, as a
// torrent of a large file with small pieces does.
std::string MakeTorrentBytes(std::size_t piecesBytes) {
    std::string pieces(piecesBytes, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= pieces.size(); i += 8) {
        const auto value = random();
        pieces.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
    }
    return "d8:announce30:http://127.0.0.1:6969/announce7:comment5:bench4:infod6:lengthi" +
           std::to_string(piecesBytes / 20 * 16384) +
           "e4:name9:movie.mkv12:piece lengthi16384e6:pieces" + std::to_string(pieces.size()) +
           ":" + pieces + "ee";
}

// The bench's own torrent file, removed when the program ends.
struct MadeTorrent {
    fs::path path;
    MadeTorrent() {
        path = fs::temp_directory_path() /
               ("zunvo-bench-" + std::to_string(std::random_device{}()) + ".torrent");
        std::ofstream(path, std::ios::binary) << MakeTorrentBytes(10 * 1000 * 1000);
    }
    ~MadeTorrent() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

const fs::path& TorrentPath() {
    if (const char* given = std::getenv("ZUNVO_BENCH_TORRENT"); given && *given) {
        static const fs::path path(given);
        return path;
    }
    static const MadeTorrent made;
    return made.path;
}

void BM_TorrentInfoHashFile(benchmark::State& state) {
    const fs::path& path = TorrentPath();
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    for (auto _ : state) {
        auto hash = zunvo::TorrentInfoHash(path.string());
        if (!hash) {
            state.SkipWithError("no info-hash");
            break;
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_TorrentInfoHashFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HashInfoDictionaryInMemory(benchmark::State& state) {
    std::vector<char> buffer;
    zunvo::ReadTorrentFile(TorrentPath().string(), buffer);
    const std::string_view bytes(buffer.data(), buffer.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(zunvo::HashInfoDictionary(bytes));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_HashInfoDictionaryInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

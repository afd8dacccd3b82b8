// config.ini access as the program does it: every read and write goes to the
// file. A write replaces the file atomically and flushes it to disk, so it is
// the one to watch on the UI thread (the volume slider writes while dragged).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/profile.h"

namespace {

using namespace zunvo::platform;

class TypicalConfig {
public:
    TypicalConfig() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zunvo-bench-XXXXXX").string();
        folder_ = mkdtemp(pattern.data()) ? pattern : std::string();
        path_ = folder_ + "/config.ini";
        WritePrivateProfileString("Config", "HomeUrl", "http://www.zunvo-films.net/film-download/",
                                  path_);
        WritePrivateProfileString("Config", "DownUrl", "/home/user/Downloads/zazadErazudDown",
                                  path_);
        WritePrivateProfileString("Config", "Volume", "80", path_);
        WritePrivateProfileString("User", "username", "张三", path_);
        WritePrivateProfileString("User", "pwd", std::string(48, 'A'), path_);
        WritePrivateProfileString("User", "uid", "100234", path_);
        WritePrivateProfileString("Version", "VERSION", "30", path_);
        WritePrivateProfileString("Version", "VERSION_NAME", "2.7.1", path_);
    }
    ~TypicalConfig() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

void BM_ReadString(benchmark::State& state) {
    TypicalConfig config;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetPrivateProfileString("User", "uid", "", config.path()));
    }
}
BENCHMARK(BM_ReadString)->Unit(benchmark::kMicrosecond);

void BM_WriteVolume(benchmark::State& state) {
    TypicalConfig config;
    int volume = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WritePrivateProfileString(
            "Config", "Volume", std::to_string(volume++ % 101), config.path()));
    }
}
BENCHMARK(BM_WriteVolume)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

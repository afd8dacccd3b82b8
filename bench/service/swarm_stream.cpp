// Streaming a torrent the service does not hold, from a seeder on loopback.
//
// FirstMebibyte: the time from the listing request to the first 1 MiB of the
// file served, with a cold swarm (a fresh service that has never seen the
// torrent), beside the same requests for the same file in a service's
// library. Counters: swarm_s, library_s and their ratio; goal: swarm_s < 1.
//
// WholeGibibyte: a 1 GiB file read whole through the service while it
// downloads it, beside libtorrent alone downloading the same torrent from
// the same seeder. Counters: both rates and service / libtorrent; goal:
// at least 0.8. Run twice: with the seeder sending at 50 MiB/s, a fast
// network that is still the bottleneck, as on a real link; and unlimited,
// where every process shares the processors and the service's extra work
// (reading the pieces back, sending them over HTTP) shows. Each both as one
// request to the end and in the bounded ranges the client's reader asks.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/service_launcher.h"
#include "support/torrent_seeder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zunvo::test::SeedFile;
using zunvo::test::SeedTorrent;
using zunvo::test::ServiceLauncher;
using zunvo::test::TorrentSeeder;

constexpr std::int64_t kFileBytes = std::int64_t{1} << 30;
constexpr int kPieceBytes = 1 << 20;
constexpr const char* kFileName = "swarm-bench-1g.mp4";

fs::path WorkFolder() {
    const char* build = std::getenv("ZUNVO_BUILD_DIR");
    fs::path folder = fs::path(build && *build ? build : "/tmp") / "bench-service" / "swarm";
    fs::create_directories(folder);
    return folder;
}

// 1 GiB of pseudo-random bytes, made once and kept between runs.
fs::path BigFile() {
    fs::path library = WorkFolder() / "library";
    fs::path file = library / kFileName;
    std::error_code error;
    if (fs::file_size(file, error) == static_cast<std::uintmax_t>(kFileBytes)) {
        return file;
    }
    fs::create_directories(library);
    fs::path partial = fs::path(file).concat(".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        constexpr std::size_t kBlock = 4 << 20;
        for (std::int64_t at = 0; at < kFileBytes; at += kBlock) {
            out << zunvo::test::PseudoRandomBytes(kBlock, static_cast<std::uint32_t>(at / kBlock));
        }
    }
    fs::rename(partial, file);
    return file;
}

// A folder removed when the object goes.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (WorkFolder() / "run-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::uint64_t Fetch(const std::string& url, const std::string& cookie = {},
                    const std::string& range = {}, std::string* body = nullptr);
std::string Member(const std::string& json, const std::string& name);

// What the seeder and the library service share, made once per process.
struct Setup {
    std::unique_ptr<TorrentSeeder> seeder;
    std::unique_ptr<TorrentSeeder> throttledSeeder;  // the same torrent at 50 MiB/s
    std::unique_ptr<ServiceLauncher> library;
    std::string libraryHash;

    static Setup& Get() {
        static Setup setup;
        return setup;
    }

private:
    Setup() {
        SeedTorrent torrent;
        torrent.name = kFileName;
        torrent.pieceSize = kPieceBytes;
        torrent.files.push_back(SeedFile{{kFileName}, 0, BigFile()});
        seeder = std::make_unique<TorrentSeeder>(torrent, TorrentSeeder::Options{});
        TorrentSeeder::Options throttled;
        throttled.uploadLimit = 50 << 20;
        throttledSeeder = std::make_unique<TorrentSeeder>(torrent, throttled);
        ServiceLauncher::Options options;
        options.library = BigFile().parent_path();
        options.extraArguments = {"--no-swarm"};
        options.readyTimeoutSeconds = 600;  // the first start hashes the file
        library = std::make_unique<ServiceLauncher>(options);
        // The library makes its own torrent of the file: found by name.
        std::string found;
        Fetch(library->Base8080Url() + "/zazaderazud/zazaderazudSeach?name=swarm-bench-1g&page=1",
              {}, {}, &found);
        libraryHash = Member(found, "torrent_hash");
        if (libraryHash.size() != 40) {
            throw std::runtime_error("the library service does not list the file: " + found);
        }
    }
};

std::size_t CountBytes(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::uint64_t*>(total) += size * count;
    return size * count;
}

// GETs a url into nothing; the body's size.
std::uint64_t Fetch(const std::string& url, const std::string& cookie, const std::string& range,
                    std::string* body) {
    CURL* curl = curl_easy_init();
    std::uint64_t total = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // A bulk reader: large reads, as a downloader takes a file, not libcurl's
    // 16 KiB default meant for interactive transfers.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    if (!cookie.empty()) {
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    }
    if (!range.empty()) {
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
    if (body) {
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char* data, std::size_t size, std::size_t count, void* out) {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    }
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        throw std::runtime_error(url + ": " + curl_easy_strerror(result));
    }
    return body ? body->size() : total;
}

// GETs a url as the client's stream reader does: bounded ranges on one
// connection, the first 256 KiB and each next one twice as long, up to 8 MiB.
// The bytes received.
std::uint64_t FetchInRanges(const std::string& url, const std::string& cookie) {
    CURL* curl = curl_easy_init();
    std::uint64_t total = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    std::uint64_t length = 256 * 1024;
    while (true) {
        const std::uint64_t before = total;
        const std::string range = std::to_string(total) + "-" + std::to_string(total + length - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 416) {
            break;  // past the end
        }
        if (result != CURLE_OK || status != 206) {
            curl_easy_cleanup(curl);
            throw std::runtime_error(url + ": range " + range + " failed");
        }
        if (total - before < length) {
            break;  // the last range
        }
        length = std::min<std::uint64_t>(length * 2, 8 << 20);
    }
    curl_easy_cleanup(curl);
    return total;
}

std::string Member(const std::string& json, const std::string& name) {
    std::smatch match;
    std::regex pattern("\"" + name + "\":\"([^\"]*)\"");
    return std::regex_search(json, match, pattern) ? match[1].str() : std::string();
}

// Processor seconds (user and system) this process has used, all threads.
double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds another running process has used, from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the time of one play went: seconds to the listing and to the
// stream address, each from the start.
struct PlayTimes {
    double listed = 0;
    double addressed = 0;
};

// Listing, stream address, then the bytes asked for, as the client and its
// player do; the bytes received. With inRanges, the whole file as the
// client's reader takes it, in bounded ranges.
std::uint64_t Play(const ServiceLauncher& service, const std::string& hash,
                   const std::string& range, PlayTimes* times = nullptr, bool inRanges = false) {
    const auto start = Clock::now();
    std::string listing;
    Fetch(service.BaseUrl() + "/jx.php?hash=" + hash, {}, {}, &listing);
    if (listing.find("\"record_num\":1") == std::string::npos) {
        throw std::runtime_error("the listing found nothing: " + listing);
    }
    if (times) {
        times->listed = Seconds(start);
    }
    std::string reply;
    Fetch(service.Base8080Url() + "/zazaderazud/zazaderazudServer?hash=" + hash + "&index=0", {},
          {}, &reply);
    if (times) {
        times->addressed = Seconds(start);
    }
    if (inRanges) {
        return FetchInRanges(Member(reply, "url"), Member(reply, "cookie"));
    }
    return Fetch(Member(reply, "url"), Member(reply, "cookie"), range);
}

std::unique_ptr<ServiceLauncher> SwarmService(const TempFolder& data, const TorrentSeeder& seeder) {
    ServiceLauncher::Options options;
    options.extraArguments = {
        "--data", data.Path().string(), "--no-dht",           "--swarm-port", "0", "--upload-limit",
        "0",      "--swarm-peer",       seeder.PeerArgument()};
    return std::make_unique<ServiceLauncher>(options);
}

void FirstMebibyte(benchmark::State& state) {
    Setup& setup = Setup::Get();
    double swarmTotal = 0;
    double libraryTotal = 0;
    double listedTotal = 0;
    double addressedTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempFolder data;
        auto service = SwarmService(data, *setup.seeder);
        state.ResumeTiming();
        auto start = Clock::now();
        PlayTimes times;
        if (Play(*service, setup.seeder->InfoHash(), "0-1048575", &times) != kPieceBytes) {
            state.SkipWithError("the swarm service sent less than 1 MiB");
            return;
        }
        double swarm = Seconds(start);
        start = Clock::now();
        if (Play(*setup.library, setup.libraryHash, "0-1048575") != kPieceBytes) {
            state.SkipWithError("the library service sent less than 1 MiB");
            return;
        }
        double library = Seconds(start);
        swarmTotal += swarm;
        libraryTotal += library;
        listedTotal += times.listed;
        addressedTotal += times.addressed;
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    state.counters["swarm_s"] = benchmark::Counter(swarmTotal, benchmark::Counter::kAvgIterations);
    state.counters["library_s"] =
        benchmark::Counter(libraryTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = swarmTotal / libraryTotal;
    // Where the swarm's time went: to the listing (the metadata), to the
    // stream address, the rest to the first piece.
    state.counters["listed_s"] =
        benchmark::Counter(listedTotal, benchmark::Counter::kAvgIterations);
    state.counters["addressed_s"] =
        benchmark::Counter(addressedTotal, benchmark::Counter::kAvgIterations);
    state.SetLabel(swarmTotal / static_cast<double>(state.iterations()) < 1.0
                       ? "goal met: first MiB from a cold swarm in under 1 s"
                       : "goal missed: first MiB from a cold swarm took 1 s or more");
}

// libtorrent alone: the same torrent from the same seeder by its hash, as
// the service adds it, until every piece is in; seconds taken.
double LibtorrentAlone(const TorrentSeeder& seeder, const TempFolder& folder) {
    const std::string& hash = seeder.InfoHash();
    lt::settings_pack settings;
    settings.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    settings.set_bool(lt::settings_pack::enable_dht, false);
    settings.set_bool(lt::settings_pack::enable_lsd, false);
    settings.set_bool(lt::settings_pack::enable_upnp, false);
    settings.set_bool(lt::settings_pack::enable_natpmp, false);
    // Dialled over TCP, as the service dials, and with the service's other
    // session settings that would serve a plain download as well.
    settings.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    settings.set_int(lt::settings_pack::tick_interval, 100);
    settings.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    settings.set_bool(lt::settings_pack::close_redundant_connections, false);
    settings.set_int(lt::settings_pack::alert_mask, lt::alert_category::status);
    lt::session session(lt::session_params(std::move(settings)));
    lt::add_torrent_params params;
    lt::sha1_hash v1;
    for (int i = 0; i < static_cast<int>(v1.size()); ++i) {
        v1[static_cast<std::size_t>(i)] = static_cast<char>(
            std::stoi(hash.substr(2 * static_cast<std::size_t>(i), 2), nullptr, 16));
    }
    params.info_hashes.v1 = v1;
    params.save_path = folder.Path().string();
    auto start = Clock::now();
    lt::torrent_handle handle = session.add_torrent(std::move(params));
    handle.connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(seeder.Port())));
    while (true) {
        session.wait_for_alert(std::chrono::milliseconds(100));
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
            if (lt::alert_cast<lt::torrent_finished_alert>(alert)) {
                return Seconds(start);
            }
        }
        if (Seconds(start) > 600) {
            throw std::runtime_error("libtorrent alone did not finish in 10 minutes");
        }
    }
}

void WholeGibibyte(benchmark::State& state) {
    Setup& setup = Setup::Get();
    const TorrentSeeder& seeder = state.range(0) == 0 ? *setup.seeder : *setup.throttledSeeder;
    double serviceTotal = 0;
    double aloneTotal = 0;
    // Processor time each side used, the seeder's included: the machine's
    // other work moves the rates, far less the processor time they cost.
    double serviceCpu = 0;
    double aloneCpu = 0;
    for (auto _ : state) {
        {
            TempFolder data;
            auto service = SwarmService(data, seeder);
            const double serviceStartCpu = ProcessCpuSeconds(service->Pid());
            const double ownStartCpu = OwnCpuSeconds();
            auto start = Clock::now();
            if (Play(*service, seeder.InfoHash(), {}, nullptr, state.range(1) == 1) !=
                static_cast<std::uint64_t>(kFileBytes)) {
                state.SkipWithError("the service sent less than the whole file");
                return;
            }
            serviceTotal += Seconds(start);
            serviceCpu +=
                ProcessCpuSeconds(service->Pid()) - serviceStartCpu + OwnCpuSeconds() - ownStartCpu;
        }
        TempFolder alone;
        const double ownStartCpu = OwnCpuSeconds();
        aloneTotal += LibtorrentAlone(seeder, alone);
        aloneCpu += OwnCpuSeconds() - ownStartCpu;
    }
    const double mib = static_cast<double>(kFileBytes) / (1 << 20);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["service_MiB_s"] = mib * iterations / serviceTotal;
    state.counters["libtorrent_MiB_s"] = mib * iterations / aloneTotal;
    const double ratio = aloneTotal / serviceTotal;
    state.counters["ratio"] = ratio;
    state.counters["service_cpu_s"] = serviceCpu / iterations;
    state.counters["libtorrent_cpu_s"] = aloneCpu / iterations;
    state.SetLabel(ratio >= 0.8 ? "goal met: at least 80 % of libtorrent alone"
                                : "goal missed: below 80 % of libtorrent alone");
}

BENCHMARK(FirstMebibyte)->Unit(benchmark::kMillisecond)->Iterations(3);
// The arguments: the seeder's rate in MiB/s, 0 for unlimited; and how the
// file is read: 0 in one request to the end, 1 in the client's bounded
// ranges.
BENCHMARK(WholeGibibyte)->Args({50, 0})->Args({50, 1})->Unit(benchmark::kSecond)->Iterations(1);
// Unlimited, the two sides take turns three times: the machine's other
// work comes and goes, and one turn each would compare a busy moment
// with a quiet one.
BENCHMARK(WholeGibibyte)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// 200 clients search a 10,000-film catalogue at the same moment, each on its
// own connection as the client does (one transfer per request, no reuse).
// One iteration is one such round; the counters give the latency percentiles
// over every request of the run. The service is started here, on loopback,
// on its SQLite store, or on PostgreSQL when ZUNVO_BENCH_DATABASE holds a
// postgresql:// address (an empty database; the catalogue is imported into it).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service/url_codec.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 200;
constexpr int kFilms = 10000;

const char* const kWords[] = {"星空", "城市", "功夫", "大海", "长夜", "追风", "归途", "山河",
                              "少年", "白昼", "迷雾", "远方", "烈火", "雪国", "春潮", "孤岛"};

class RunningService {
public:
    RunningService() {
        char pattern[] = "/tmp/zunvo-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = pattern;
        fs::path catalogue = dir_ / "catalogue.tsv";
        {
            std::ofstream out(catalogue);
            std::mt19937 random(7);
            for (int i = 0; i < kFilms; ++i) {
                char sha1[41];
                std::snprintf(sha1, sizeof sha1, "%040x", i);
                out << kWords[random() % 16] << kWords[random() % 16] << " 第" << i << "部\t"
                    << (100000000 + i) << "\t2026-01-01 00:00:00\t" << sha1 << "\t"
                    << std::string(40, 'b') << "\t0\n";
            }
        }
        const char* programDir = std::getenv("ZUNVO_PROGRAM_DIR");
        std::string executable =
            std::string(programDir ? programDir : "build/bin") + "/zunvo-service";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            std::string data = (dir_ / "data").string();
            std::string tsv = catalogue.string();
            std::vector<const char*> args = {executable.c_str(), "--data", data.c_str(),
                                             "--port", "0", "--port-8080", "0", "--parent-watch",
                                             "--threads", "64", "--no-swarm",
                                             "--import-catalogue", tsv.c_str()};
            const char* database = std::getenv("ZUNVO_BENCH_DATABASE");
            if (database && *database) {
                args.push_back("--database");
                args.push_back(database);
            }
            args.push_back(nullptr);
            execv(executable.c_str(), const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string output;
        std::smatch match;
        const std::regex ready(R"(port8080=(\d+))");
        while (!std::regex_search(output, match, ready)) {
            pollfd fd{fds[0], POLLIN, 0};
            char buffer[256];
            ssize_t got = poll(&fd, 1, 60000) > 0 ? read(fds[0], buffer, sizeof buffer) : -1;
            if (got <= 0) {
                throw std::runtime_error("zunvo-service (" + executable + ") did not start");
            }
            output.append(buffer, static_cast<std::size_t>(got));
        }
        close(fds[0]);
        port_ = std::stoi(match[1]);
    }
    ~RunningService() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    int Port() const { return port_; }
    // CPU seconds the service has used so far (user + system).
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            return 0;
        }
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One search on a fresh connection; true when a 200 reply with data arrived.
bool Search(int port, const std::string& target) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{10, 0};  // a lost request counts as a failure, never a hang
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[16384];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0 && reply.find("\"data\":[") != std::string::npos;
}

RunningService* service = nullptr;

void BM_ConcurrentSearch(benchmark::State& state) {
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::barrier start(kClients + 1);
    std::barrier finish(kClients + 1);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c));
            while (true) {
                start.arrive_and_wait();
                if (done) {
                    return;
                }
                std::string name = std::string(kWords[random() % 16]) +
                                   (random() % 2 ? kWords[random() % 16] : "");
                std::string target =
                    "/zazaderazud/zazaderazudSeach?name=" + zunvo::service::PercentEncode(name) +
                    "&page=" + std::to_string(1 + random() % 5) + "&pingtai=pcweb&suiji=0";
                auto begin = Clock::now();
                if (!Search(service->Port(), target)) {
                    ++failures;
                }
                latencies[c].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                finish.arrive_and_wait();
            }
        });
    }
    const double cpuBefore = service->CpuSeconds();
    for (auto _ : state) {
        auto begin = Clock::now();
        start.arrive_and_wait();
        finish.arrive_and_wait();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
    done = true;
    start.arrive_and_wait();
    for (auto& client : clients) {
        client.join();
    }
    std::vector<double> all;
    for (const auto& list : latencies) {
        all.insert(all.end(), list.begin(), list.end());
    }
    std::sort(all.begin(), all.end());
    auto percentile = [&all](double p) {
        return all.empty()
                   ? 0.0
                   : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["max_ms"] = all.empty() ? 0.0 : all.back();
    state.counters["failures"] = failures.load();
    state.counters["requests"] = static_cast<double>(all.size());
    // What one search costs the service, apart from how busy the machine is.
    state.counters["service_cpu_ms_per_search"] =
        all.empty() ? 0.0 : (service->CpuSeconds() - cpuBefore) * 1000.0 / all.size();
    if (failures > 0) {
        state.SkipWithError("some searches failed");
    }
}
BENCHMARK(BM_ConcurrentSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    RunningService running;
    service = &running;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service = nullptr;
    return 0;
}

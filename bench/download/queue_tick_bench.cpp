// The download manager's one-second tick on the UI thread while two
// downloads run: what one tick costs (median and worst, goal under 2 ms), and
// the longest the UI thread's event loop goes unserved while the tick runs
// and the user pauses, resumes, adds and deletes tasks (goal under 50 ms).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/download_queue.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

using namespace zunvo::download;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Never finishes within a run; the server paces each transfer to keep what
// lands on disk modest while the engine stays busy.
constexpr std::size_t kVirtualFileSize = std::size_t{64} << 30;
constexpr std::size_t kChunk = 256 * 1024;
constexpr auto kChunkPause = std::chrono::milliseconds(25);  // about 10 MB/s per download

// Keeps row texts as the window's list would.
class RowTexts : public DownloadQueueObserver {
public:
    void OnRowAdded(int row, const TaskRow& task) override {
        rows.insert(rows.begin() + row, task);
    }
    void OnRowChanged(int row, const TaskRow& task) override { rows[row] = task; }
    void OnRowRemoved(int row) override { rows.erase(rows.begin() + row); }
    void OnMessage(const std::string&) override {}
    void OnShowRequested() override {}
    std::vector<TaskRow> rows;
};

class Environment {
public:
    static Environment& Get() {
        static Environment environment;
        return environment;
    }
    DownloadQueue& queue() { return *queue_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }
    void Add(const std::string& key) {
        DownloadRequest request;
        request.cookie = "FTN5K=bench";
        request.name = zunvo::platform::Utf8ToUtf16(key + ".bin");
        request.address = url();
        request.key = key;
        request.sizeText = std::to_string(kVirtualFileSize);
        queue_->AddDownloadTask(request);
    }

    ~Environment() {
        queue_.reset();
        server_.stop();
        listener_.join();
        fs::remove_all(root_);
    }

private:
    Environment() {
        static const std::string block(1 << 20, 'x');
        server_.Get("/file", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Accept-Ranges", "bytes");
            response.set_content_provider(
                kVirtualFileSize, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(kChunkPause);
                    const std::size_t at = offset % block.size();
                    return sink.write(block.data() + at,
                                      std::min({length, block.size() - at, kChunk}));
                });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        root_ = fs::temp_directory_path() / ("zunvo-queue-bench-" + std::to_string(getpid()));
        fs::create_directories(root_ / "data");
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        zunvo::platform::WriteSetting(zunvo::platform::settings::DownUrl,
                                      (root_ / "films").string());
        queue_ = std::make_unique<DownloadQueue>();
        queue_->SetObserver(&rows_);
        if (!queue_->InitDownloads()) {
            std::fprintf(stderr, "the download engine did not start\n");
            std::exit(1);
        }
        Add("one");
        Add("two");
        // Wait until both receive, so every tick has two live transfers to read.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline &&
               !(rows_.rows.size() == 2 && rows_.rows[0].speedText != kFirstSpeedText &&
                 rows_.rows[1].speedText != kFirstSpeedText)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            queue_->Tick();
        }
        if (queue_->RunningCount() != 2) {
            std::fprintf(stderr, "two downloads are not running\n");
            std::exit(1);
        }
    }

    httplib::Server server_;
    std::thread listener_;
    int port_ = 0;
    fs::path root_;
    RowTexts rows_;
    std::unique_ptr<DownloadQueue> queue_;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// One tick: two engine queries, the texts, the observer's row updates.
void BM_TickWithTwoRunning(benchmark::State& state) {
    Environment& env = Environment::Get();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        env.queue().Tick();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let bytes arrive
    }
    if (env.queue().RunningCount() != 2) {
        state.SkipWithError("a download stopped during the run");
        return;
    }
    state.counters["median_us"] = Percentile(micros, 0.5);
    state.counters["p99_us"] = Percentile(micros, 0.99);
    state.counters["max_us"] = Percentile(micros, 1.0);
}
BENCHMARK(BM_TickWithTwoRunning)->Iterations(300)->UseManualTime();

// The event loop runs for a few seconds with the queue's own one-second
// timer, a 1 ms probe measuring the gaps between its turns, and the user's
// commands every 250 ms (pause, resume, add a third, delete it).
void BM_UiThreadLongestStall(benchmark::State& state) {
    Environment& env = Environment::Get();
    for (auto _ : state) {
        double longestMs = 0;
        QElapsedTimer sinceLast;
        sinceLast.start();
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestMs = std::max(longestMs, sinceLast.nsecsElapsed() / 1e6);
            sinceLast.restart();
        });
        int step = 0;
        QTimer commands;
        commands.setInterval(250);
        QObject::connect(&commands, &QTimer::timeout, [&] {
            switch (step++ % 4) {
                case 0:
                    env.queue().Pause(0);
                    break;
                case 1:
                    env.queue().Resume(0);
                    break;
                case 2:
                    env.Add("extra");
                    break;
                case 3:
                    env.queue().Delete(env.queue().RowCount() - 1);
                    break;
            }
        });
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        probe.start();
        commands.start();
        loop.exec();
        state.SetIterationTime(5.0);
        state.counters["longest_stall_ms"] = longestMs;
    }
}
BENCHMARK(BM_UiThreadLongestStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

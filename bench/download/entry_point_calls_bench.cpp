// How long each engine entry point takes to return while a download runs.
// The client calls them on its UI thread (the progress tick every second,
// menu actions), so each must return within 5 ms; the counters give the
// median, 99th percentile and worst call in microseconds.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/down_wrapper.h"
#include "download/task_records.h"
#include "platform/text.h"

namespace {

using namespace zunvo::download;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Never finishes within a run: the engine keeps receiving throughout.
constexpr std::size_t kVirtualFileSize = std::size_t{64} << 30;
// Keeps what lands on disk modest while the engine stays busy.
constexpr std::int32_t kSpeedLimitKib = 200 * 1024;

class Environment {
public:
    static Environment& Get() {
        static Environment environment;
        return environment;
    }

    DownWrapper& engine() { return *engine_; }
    XL_TaskHandle running() const { return running_; }
    XL_TaskHandle spare() const { return spare_; }
    const std::u16string& folder() const { return folder16_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

    XL_TaskHandle Create(const std::u16string& name) {
        auto param = std::make_unique<TaskParam>();
        FillCreateTaskParam(*param, zunvo::platform::Utf8ToUtf16(url()), u"FTN5K=bench", name,
                            folder16_);
        return engine_->CreateTask(*param);
    }

    std::int64_t RunningBytes() {
        TaskInfo info;
        engine_->QueryTaskInfoEx(running_, info);
        return info.downloadedBytes;
    }

    void Restart() {
        engine_->Init();
        running_ = Create(u"running.bin");
        spare_ = Create(u"spare.bin");
        engine_->StartTask(running_);
        engine_->SetSpeedLimit(kSpeedLimitKib);
    }

    ~Environment() {
        engine_->UnInit();
        server_.stop();
        listener_.join();
        fs::remove_all(folder_);
    }

private:
    Environment() {
        static const std::string block(1 << 20, 'x');
        server_.Get("/file", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Accept-Ranges", "bytes");
            response.set_content_provider(
                kVirtualFileSize, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t at = offset % block.size();
                    return sink.write(block.data() + at, std::min(length, block.size() - at));
                });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        folder_ = fs::temp_directory_path() / ("zunvo-download-bench-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        folder16_ = zunvo::platform::Utf8ToUtf16(folder_.string() + "/");
        std::string error;
        engine_ = DownWrapper::Create(&error);
        if (!engine_) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        Restart();
        // Wait until bytes flow, so every measurement runs beside a transfer.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (RunningBytes() == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        TaskInfo info;
        engine_->QueryTaskInfoEx(running_, info);
        if (info.state != kXlTaskRunning || info.downloadedBytes == 0) {
            std::fprintf(stderr, "the background download is not running: state %d, reason %d\n",
                         info.state, info.failureReason);
            std::exit(1);
        }
    }

    httplib::Server server_;
    std::thread listener_;
    int port_ = 0;
    fs::path folder_;
    std::u16string folder16_;
    std::unique_ptr<DownWrapper> engine_;
    XL_TaskHandle running_ = kNoTask;
    XL_TaskHandle spare_ = kNoTask;
};

// Times `call` once per iteration; `between` runs untimed after each call,
// followed by a short pause so the calls spread over more than a second of
// transfer (the engine publishes status every few tens of milliseconds).
template <typename Call, typename Between>
void TimeEachCall(benchmark::State& state, Call call, Between between) {
    Environment& env = Environment::Get();
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    const std::int64_t bytesBefore = env.RunningBytes();
    const auto started = Clock::now();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        call();
        const auto t1 = Clock::now();
        state.PauseTiming();
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        between();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    // Shows that a transfer really ran beside the calls.
    state.counters["transfer_MiBps"] =
        static_cast<double>(env.RunningBytes() - bytesBefore) / (1 << 20) / seconds;
}

template <typename Call>
void TimeEachCall(benchmark::State& state, Call call) {
    TimeEachCall(state, call, [] {});
}

void BM_XL_QueryTaskInfoEx(benchmark::State& state) {
    Environment& env = Environment::Get();
    TaskInfo info;
    TimeEachCall(state, [&] { env.engine().QueryTaskInfoEx(env.running(), info); });
}

void BM_XL_QueryTaskInfo(benchmark::State& state) {
    Environment& env = Environment::Get();
    TaskInfo info;
    TimeEachCall(state, [&] { env.engine().entryPoints().XL_QueryTaskInfo(env.running(), &info); });
}

void BM_XL_Init_WhileRunning(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(state, [&] { env.engine().Init(); });
}

void BM_XL_CreateTask(benchmark::State& state) {
    Environment& env = Environment::Get();
    XL_TaskHandle task = kNoTask;
    TimeEachCall(
        state, [&] { task = env.Create(u"created.bin"); }, [&] { env.engine().DeleteTask(task); });
}

void BM_XL_DeleteTask(benchmark::State& state) {
    Environment& env = Environment::Get();
    XL_TaskHandle task = env.Create(u"deleted.bin");
    TimeEachCall(
        state, [&] { env.engine().DeleteTask(task); }, [&] { task = env.Create(u"deleted.bin"); });
    env.engine().DeleteTask(task);
}

void BM_XL_StartTask(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(
        state, [&] { env.engine().StartTask(env.spare()); },
        [&] { env.engine().StopTask(env.spare()); });
}

void BM_XL_StopTask(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(
        state, [&] { env.engine().StopTask(env.spare()); },
        [&] { env.engine().StartTask(env.spare()); });
    env.engine().StopTask(env.spare());
}

void BM_XL_DelTempFile(benchmark::State& state) {
    Environment& env = Environment::Get();
    auto param = std::make_unique<TaskParam>();
    FillDelTempFileParam(*param, u"never-written.bin", env.folder());
    TimeEachCall(state, [&] { env.engine().DelTempFile(*param); });
}

void BM_XL_SetSpeedLimit(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(state, [&] { env.engine().SetSpeedLimit(kSpeedLimitKib); });
}

void BM_XL_SetUploadSpeedLimit(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(state, [&] { env.engine().entryPoints().XL_SetUploadSpeedLimit(0, 0); });
}

void BM_XL_SetProxy(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(state, [&] { env.engine().entryPoints().XL_SetProxy(u""); });
}

void BM_XL_SetUserAgent(benchmark::State& state) {
    Environment& env = Environment::Get();
    TimeEachCall(state, [&] { env.engine().SetUserAgent(u"zunvo-bench"); });
}

void BM_XL_Unsupported(benchmark::State& state) {
    Environment& env = Environment::Get();
    const XlEntryPoints& t = env.engine().entryPoints();
    char16_t out[64];
    std::int64_t size = 0;
    TimeEachCall(state, [&] {
        t.XL_GetFileSizeWithUrl(u"http://127.0.0.1/", &size);
        t.XL_ParseThunderPrivateUrl(u"x", out, 64);
        t.XL_SetAdditionInfo(env.running(), nullptr, 0);
        t.XL_SetFileIdAndSize(env.running(), "id", 1);
    });
}

constexpr int kCalls = 5000;
constexpr int kTaskCalls = 5000;
BENCHMARK(BM_XL_QueryTaskInfoEx)->Iterations(kCalls);
BENCHMARK(BM_XL_QueryTaskInfo)->Iterations(kCalls);
BENCHMARK(BM_XL_Init_WhileRunning)->Iterations(kCalls);
BENCHMARK(BM_XL_CreateTask)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_DeleteTask)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_StartTask)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_StopTask)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_DelTempFile)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_SetSpeedLimit)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_SetUploadSpeedLimit)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_SetProxy)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_SetUserAgent)->Iterations(kTaskCalls);
BENCHMARK(BM_XL_Unsupported)->Iterations(kCalls);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // XL_Init and XL_UnInit run once per program run (start-up and exit) and
    // wait for the engine thread; shown for information.
    Environment& env = Environment::Get();
    auto t0 = Clock::now();
    env.engine().UnInit();
    auto t1 = Clock::now();
    env.Restart();
    auto t2 = Clock::now();
    std::printf("XL_UnInit while downloading: %.1f ms\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("XL_Init (engine start) and first task: %.1f ms\n",
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    benchmark::Shutdown();
    return 0;
}

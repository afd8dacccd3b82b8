// Downloads one address through the engine module, as the client does, and
// prints how long the transfer took: from XL_StartTask until the status first
// reports completion, then the byte count, then the time until the status
// first showed bytes (the engine's start latency). Exit status 0 only when
// the file completed.
//
//   download_fetch URL FOLDER NAME [COOKIE]

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "download/down_wrapper.h"
#include "download/task_records.h"
#include "platform/text.h"

using namespace zunvo::download;
using zunvo::platform::Utf8ToUtf16;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: download_fetch URL FOLDER NAME [COOKIE]\n";
        return 2;
    }
    std::string error;
    std::unique_ptr<DownWrapper> engine = DownWrapper::Create(&error);
    if (!engine || !engine->Init()) {
        std::cerr << (engine ? "engine did not start" : error) << "\n";
        return 1;
    }
    auto param = std::make_unique<TaskParam>();
    FillCreateTaskParam(*param, Utf8ToUtf16(argv[1]), Utf8ToUtf16(argc > 4 ? argv[4] : ""),
                        Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[2]));
    const XL_TaskHandle task = engine->CreateTask(*param);

    const auto start = std::chrono::steady_clock::now();
    engine->StartTask(task);
    TaskInfo info;
    double firstByteSeconds = -1;
    for (;;) {
        engine->QueryTaskInfoEx(task, info);
        if (firstByteSeconds < 0 && info.downloadedBytes > 0) {
            firstByteSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (IsTaskFinishedState(info.state) || info.state == kXlTaskFailed)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine->UnInit();
    if (info.state == kXlTaskFailed) {
        std::cerr << "failed, reason " << info.failureReason << "\n";
        return 1;
    }
    std::printf("%.3f %lld %.3f\n", seconds, static_cast<long long>(info.downloadedBytes),
                firstByteSeconds < 0 ? seconds : firstByteSeconds);
    return 0;
}

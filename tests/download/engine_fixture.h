#pragma once

// A fixture that runs the real engine module through DownWrapper against the
// local HTTP test server, with helpers to create tasks and watch them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/down_wrapper.h"
#include "download/task_records.h"
#include "platform/text.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::download::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deterministic bytes that differ at every offset class, so a misplaced
// range shows up in a comparison.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = home_.downloadDir() / "zazadErazudDown";
        fs::create_directories(folder_);
        wrapper_ = std::make_unique<DownWrapper>();
        ASSERT_TRUE(wrapper_->Init());
    }

    void TearDown() override {
        if (wrapper_)
            wrapper_->UnInit();
    }

    XL_TaskHandle Create(const std::string& url, const std::string& cookie,
                         const std::u16string& name) {
        auto param = std::make_unique<TaskParam>();
        FillCreateTaskParam(*param, platform::Utf8ToUtf16(url), platform::Utf8ToUtf16(cookie), name,
                            platform::Utf8ToUtf16(folder_.string() + "/"));
        return wrapper_->CreateTask(*param);
    }

    void DelTempFile(const std::u16string& name) {
        auto param = std::make_unique<TaskParam>();
        FillDelTempFileParam(*param, name, platform::Utf8ToUtf16(folder_.string() + "/"));
        wrapper_->DelTempFile(*param);
    }

    // A query's result copied out of the packed record (a reference to one
    // of its members may be misaligned).
    struct Status {
        std::int32_t state = 0;
        std::int32_t failureReason = 0;
        std::int64_t downloadedBytes = 0;
        float fraction = 0;
        std::u16string fileName;
    };

    Status Query(XL_TaskHandle task) {
        TaskInfo info;
        wrapper_->QueryTaskInfoEx(task, info);
        Status status;
        status.state = info.state;
        status.failureReason = info.failureReason;
        status.downloadedBytes = info.downloadedBytes;
        status.fraction = info.fraction;
        status.fileName = TaskInfoFileName(info);
        return status;
    }

    // Polls the task every few milliseconds until `done` holds or `timeout`
    // passes; every sample goes into `history` when given.
    Status WaitFor(XL_TaskHandle task, const std::function<bool(const Status&)>& done,
                   std::chrono::milliseconds timeout, std::vector<Status>* history = nullptr) {
        Status info;
        test::PollUntil(
            [&] {
                info = Query(task);
                if (history)
                    history->push_back(info);
                return done(info);
            },
            timeout);
        return info;
    }

    static bool Finished(const Status& info) { return IsTaskFinishedState(info.state); }
    static bool Ended(const Status& info) {
        return IsTaskFinishedState(info.state) || info.state == kXlTaskFailed;
    }
    // The first bytes have come in.
    static bool Receiving(const Status& info) { return info.downloadedBytes > 0; }

    // Waits until `condition` holds, checking every few milliseconds.
    static bool WaitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
        return test::PollUntil(condition, timeout);
    }

    fs::path PathOf(const std::u16string& name) const {
        return folder_ / platform::Utf16ToUtf8(name);
    }

    test::ScopedEnv program_{"ZUNVO_PROGRAM_DIR", ENGINE_PROGRAM_DIR};
    test::ScopedTestHome home_;
    std::unique_ptr<test::HttpTestServer> server_ = std::make_unique<test::HttpTestServer>();
    fs::path folder_;
    std::unique_ptr<DownWrapper> wrapper_;
};

}  // namespace zunvo::download::testing

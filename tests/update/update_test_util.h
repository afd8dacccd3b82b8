#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::test {

// Runs blocking `work` on a thread of its own while this (the UI) thread
// runs its event loop, as the program runs the update check on a worker.
template <typename Work>
auto RunOnWorker(Work work, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    using Result = decltype(work());
    std::optional<Result> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(work());
        done = true;
    });
    const bool finished = PumpUntil([&] { return done.load(); }, timeout);
    worker.join();  // a hung worker fails the test below rather than leaking
    EXPECT_TRUE(finished) << "the work did not end in time";
    return std::move(*result);
}

// Sends the connections for `host:port` to this loopback port.
inline std::string ConnectTo(const std::string& host, int port, int loopbackPort) {
    return host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(loopbackPort);
}

}  // namespace zunvo::test

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace zunvo::test {

// Gives one test its own HOME and XDG folders (data, config, state, cache,
// runtime, download), so tests run in parallel and never touch a real user's
// files or a running client. Everything is removed when the object goes.
class ScopedTestHome {
public:
    ScopedTestHome();
    ~ScopedTestHome();
    ScopedTestHome(const ScopedTestHome&) = delete;
    ScopedTestHome& operator=(const ScopedTestHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path dataHome() const { return root_ / "data"; }
    std::filesystem::path configHome() const { return root_ / "config"; }
    std::filesystem::path runtimeDir() const { return root_ / "runtime"; }
    std::filesystem::path downloadDir() const { return root_ / "downloads"; }

private:
    std::filesystem::path root_;
};

// The build's program folder (build/bin) and source tree, from the test environment.
std::filesystem::path ProgramDir();
std::filesystem::path SourceDir();
std::filesystem::path BuildDir();

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, creating parent folders.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Checks `condition` every `interval` until it holds (true) or `timeout`
// has passed (false). For state another thread changes; code whose state
// arrives through this thread's Qt events waits with PumpUntil instead.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(10));

// Runs this thread's Qt event loop (posted events, timers, sockets) until
// `condition` holds (true) or `timeout` has passed (false). A test waits for
// what it checks this way rather than for a fixed time, so a slow or loaded
// machine only makes it wait longer. Objects handed to deleteLater are left
// to the loop they were handed over in, as a running application does: a
// wait inside a modal loop must not delete what that loop still uses.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// Runs this thread's event loop for `duration`: for checks that something
// does NOT happen, which no condition can end early.
void PumpFor(std::chrono::milliseconds duration);

// Whether a shared library whose file name contains `fileName` is mapped into
// this process (/proc/self/maps): for checks of what loads a library, which
// an earlier test of the same process may already have loaded.
bool LibraryMapped(const std::string& fileName);

// A free TCP port on 127.0.0.1 (bound and released).
int FreeLoopbackPort();

// Ends a child process of this one: SIGTERM, then SIGKILL when it is still
// there after `grace`. Returns its wait status, or -1 when it had to be killed.
int StopChildProcess(pid_t pid, std::chrono::milliseconds grace);

}  // namespace zunvo::test

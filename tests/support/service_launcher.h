#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zunvo::test {

// Starts the reference service (build/bin/zunvo-service) for one test: its
// own temporary data folder, the given library folder, any free loopback
// ports, and --parent-watch so it never outlives the test process. The
// constructor waits for the ready line; the destructor stops the service
// (SIGTERM, then SIGKILL after 5 s) and removes the data folder.
class ServiceLauncher {
public:
    struct Options {
        std::filesystem::path library;            // empty: no media library
        std::vector<std::string> extraArguments;  // e.g. {"--add-user", "a:b:1"}
        int readyTimeoutSeconds = 120;
    };

    explicit ServiceLauncher(const Options& options);
    ~ServiceLauncher();
    ServiceLauncher(const ServiceLauncher&) = delete;
    ServiceLauncher& operator=(const ServiceLauncher&) = delete;

    int Port() const { return port_; }          // the "default port" listener
    int Port8080() const { return port8080_; }  // the 8080 listener
    std::string BaseUrl() const;                // http://127.0.0.1:Port()
    std::string Base8080Url() const;            // http://127.0.0.1:Port8080()
    const std::filesystem::path& DataDir() const { return dataDir_; }
    pid_t Pid() const { return pid_; }

    // Sends SIGTERM and waits up to timeoutSeconds; returns the exit status as
    // waitpid reports it, or -1 when it did not end in time (it is then killed).
    int Stop(int timeoutSeconds = 5);

    // Where the executable is expected.
    static std::filesystem::path Executable();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int port8080_ = 0;
    std::filesystem::path dataDir_;
};

}  // namespace zunvo::test

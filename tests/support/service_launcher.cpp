#include "service_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "test_env.h"

namespace zunvo::test {

namespace fs = std::filesystem;

fs::path ServiceLauncher::Executable() {
    if (const char* dir = std::getenv("ZUNVO_PROGRAM_DIR"); dir && *dir) {
        return fs::path(dir) / "zunvo-service";
    }
    // Test executables live in <build>/tests, the program folder is <build>/bin.
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        fs::path candidate = self.parent_path().parent_path() / "bin" / "zunvo-service";
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return ProgramDir() / "zunvo-service";
}

ServiceLauncher::ServiceLauncher(const Options& options) {
    std::string pattern = (fs::temp_directory_path() / "zunvo-service-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    dataDir_ = pattern;

    std::vector<std::string> args = {Executable().string(), "--data", dataDir_.string(), "--listen",
                                     "127.0.0.1", "--port", "0", "--port-8080", "0",
                                     "--parent-watch",
                                     // Tests have no internet and run side by side: no DHT
                                     // bootstrap, and the swarm listens on a port of its own.
                                     "--no-dht", "--swarm-port", "0"};
    if (!options.library.empty()) {
        args.push_back("--library");
        args.push_back(options.library.string());
    }
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);

    std::string output;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.readyTimeoutSeconds);
    static const std::regex kReady(R"(zunvo-service ready port=(\d+) port8080=(\d+))");
    std::smatch match;
    while (!std::regex_search(output, match, kReady)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            close(pipeFds[0]);
            Stop(1);
            throw std::runtime_error("zunvo-service did not report ready; output: " + output);
        }
        char buffer[512];
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            close(pipeFds[0]);
            Stop(1);
            throw std::runtime_error("zunvo-service exited before it was ready; output: " + output);
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    // The service writes nothing more to stdout; closing our end is safe.
    close(pipeFds[0]);
    port_ = std::stoi(match[1]);
    port8080_ = std::stoi(match[2]);
}

ServiceLauncher::~ServiceLauncher() {
    Stop();
    std::error_code ignored;
    fs::remove_all(dataDir_, ignored);
}

int ServiceLauncher::Stop(int timeoutSeconds) {
    if (pid_ <= 0) {
        return -1;
    }
    const int status = StopChildProcess(pid_, std::chrono::seconds(timeoutSeconds));
    pid_ = -1;
    return status;
}

std::string ServiceLauncher::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string ServiceLauncher::Base8080Url() const {
    return "http://127.0.0.1:" + std::to_string(port8080_);
}

}  // namespace zunvo::test

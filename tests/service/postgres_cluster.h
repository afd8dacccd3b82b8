#pragma once

#include <filesystem>
#include <string>

namespace zunvo::test {

// A throw-away PostgreSQL server for one test: initdb in a temporary folder,
// postgres on 127.0.0.1 at a free port (run as the "postgres" account when
// the test runs as root, since PostgreSQL refuses root), trust logins. The
// destructor stops the server (fast shutdown, then SIGKILL) and removes the
// folder, also when the test failed.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A new empty database and its address ("postgresql://postgres@127.0.0.1:PORT/NAME").
    std::string NewDatabase();
    int Port() const { return port_; }

    // Stops the server (fast shutdown: open connections are cut) and starts
    // it again on the same folder and port.
    void Stop();
    void Start();

private:
    // Runs a command line as the server's account; returns the exit status.
    int RunAsOwner(const std::string& command) const;
    std::filesystem::path BinDir() const;

    std::filesystem::path root_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

}  // namespace zunvo::test

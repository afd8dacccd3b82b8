#include "postgres_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/test_env.h"

namespace zunvo::test {

namespace fs = std::filesystem;

namespace {
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}
}  // namespace

fs::path PostgresCluster::BinDir() const {
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql")) {
        if (fs::exists(entry.path() / "bin" / "initdb")) {
            return entry.path() / "bin";
        }
    }
    throw std::runtime_error("PostgreSQL is not installed (scripts/install-deps installs it)");
}

int PostgresCluster::RunAsOwner(const std::string& command) const {
    std::string line = ::geteuid() == 0 ? "runuser -u postgres -- sh -c " + Quoted(command)
                                        : "sh -c " + Quoted(command);
    return std::system(line.c_str());
}

PostgresCluster::PostgresCluster() {
    char pattern[] = "/tmp/zunvo-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        throw std::runtime_error("cannot make a folder for PostgreSQL");
    }
    root_ = pattern;
    if (::geteuid() == 0) {
        passwd* owner = ::getpwnam("postgres");
        if (!owner || ::chown(root_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            fs::remove_all(root_);
            throw std::runtime_error("no postgres account to run PostgreSQL as");
        }
    }
    port_ = FreeLoopbackPort();
    const std::string initdb = (BinDir() / "initdb").string() + " -D " + (root_ / "data").string() +
                               " -U postgres -A trust -E UTF8 --locale=C.UTF-8 >" +
                               (root_ / "initdb.log").string() + " 2>&1";
    if (RunAsOwner(initdb) != 0) {
        fs::remove_all(root_);
        throw std::runtime_error("initdb failed");
    }
    Start();
}

PostgresCluster::~PostgresCluster() {
    if (running_) {
        Stop();
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void PostgresCluster::Start() {
    const std::string command = (BinDir() / "pg_ctl").string() + " -D " +
                                (root_ / "data").string() + " -l " +
                                (root_ / "server.log").string() + " -w -t 60 -o " +
                                Quoted("-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                                       " -c unix_socket_directories=" + root_.string() +
                                       " -c fsync=off -c max_connections=300") +
                                " start >/dev/null";
    if (RunAsOwner(command) != 0) {
        throw std::runtime_error("PostgreSQL did not start; see " +
                                 (root_ / "server.log").string());
    }
    running_ = true;
}

void PostgresCluster::Stop() {
    const std::string command = (BinDir() / "pg_ctl").string() + " -D " +
                                (root_ / "data").string() + " -m fast -w -t 30 stop >/dev/null";
    if (RunAsOwner(command) != 0) {
        RunAsOwner("kill -9 $(head -1 " + (root_ / "data" / "postmaster.pid").string() +
                   ") 2>/dev/null");
    }
    running_ = false;
}

std::string PostgresCluster::NewDatabase() {
    const std::string name = "zunvo" + std::to_string(++databases_);
    const std::string command = (BinDir() / "createdb").string() + " -h 127.0.0.1 -p " +
                                std::to_string(port_) + " -U postgres " + name;
    if (RunAsOwner(command) != 0) {
        throw std::runtime_error("createdb failed");
    }
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace zunvo::test

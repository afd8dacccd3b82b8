#include "nginx_front.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/test_env.h"

namespace zunvo::test {

namespace fs = std::filesystem;

namespace {
bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The film a request names: in a stream's path (/stream/HASH/…,
// /ftn_handler/SHA1/…) or its hash= or sha= argument (a listing, a stream
// address, a catalogue lookup). Requests for one film then go to one
// instance while it is up; any other request gets a key of its own, so those
// spread evenly. The hash is the plain one, which picks a server by its place
// in the list: both listeners' upstreams then agree on the instance, where
// consistent hashing would place each by its address and port.
constexpr const char* kFilmKey =
    "  map \"$uri $arg_hash$arg_sha\" $zunvo_film {\n"
    "    \"~^/(?:stream|ftn_handler)/(?<film>[0-9A-Fa-f]{40})[/ ]\" $film;\n"
    "    \"~ (?<film>[0-9A-Fa-f]{40})$\" $film;\n"
    "    default $request_id;\n"
    "  }\n";

std::string Upstream(const std::string& name, const std::vector<int>& ports) {
    std::string text = "  upstream " + name + " {\n    hash $zunvo_film;\n";
    for (int port : ports) {
        text += "    server 127.0.0.1:" + std::to_string(port) + " max_fails=1 fail_timeout=5s;\n";
    }
    // Idle connections are dropped by nginx before the service's own
    // keep-alive time-out (2 s) can close one under a request being sent.
    return text + "    keepalive 16;\n    keepalive_timeout 1s;\n  }\n";
}

// An internal location: reached only through a reply's X-Accel-Redirect.
std::string InternalLocation(const std::string& prefix, const fs::path& folder) {
    return "    location " + prefix + " {\n      internal;\n      alias " + folder.string() +
           "/;\n    }\n";
}

std::string Server(int port, const std::string& upstream, const fs::path& library,
                   const std::vector<fs::path>& swarmCaches) {
    // Without a library folder there is no library location at all: an
    // empty alias would name the root of the file system.
    std::string locations;
    if (!library.empty()) {
        locations += InternalLocation(NginxFront::kLibraryPrefix, library);
    }
    for (std::size_t i = 0; i < swarmCaches.size(); ++i) {
        locations += InternalLocation(NginxFront::SwarmPrefix(static_cast<int>(i)), swarmCaches[i]);
    }
    // A capped send buffer keeps a thousand slow viewers from filling the
    // kernel's TCP memory, where it starts dropping every connection's
    // packets; the backlog takes a burst of connections at once.
    return "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(port) + " backlog=4096 sndbuf=256k;\n" + locations +
           "    location / {\n"
           "      proxy_pass http://" +
           upstream +
           ";\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Connection \"\";\n"
           "      proxy_buffering off;\n"
           "      proxy_next_upstream error timeout http_502;\n"
           "      proxy_connect_timeout 2s;\n"
           "    }\n"
           "  }\n";
}
}  // namespace

NginxFront::NginxFront() {
    char pattern[] = "/tmp/zunvo-nginx-XXXXXX";
    if (!::mkdtemp(pattern)) {
        throw std::runtime_error("cannot make a folder for nginx");
    }
    root_ = pattern;
    port_ = FreeLoopbackPort();
    port8080_ = FreeLoopbackPort();
}

NginxFront::~NginxFront() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void NginxFront::Start(const fs::path& library, const std::vector<std::pair<int, int>>& instances,
                       const std::vector<fs::path>& swarmCaches) {
    std::vector<int> ports;
    std::vector<int> ports8080;
    for (const auto& [port, port8080] : instances) {
        ports.push_back(port);
        ports8080.push_back(port8080);
    }
    const fs::path library_ = library.empty() ? fs::path() : fs::weakly_canonical(library);
    // The service names files by their resolved place in the cache.
    std::vector<fs::path> swarm;
    for (const fs::path& cache : swarmCaches) {
        swarm.push_back(fs::weakly_canonical(cache));
    }
    {
        std::ofstream conf(root_ / "nginx.conf");
        // As root, the workers read the test's private folders as root too.
        if (::geteuid() == 0) {
            conf << "user root;\n";
        }
        // Room for tens of thousands of connections, idle ones included; each
        // proxied request takes two.
        conf << "worker_processes 1;\n"
             << "worker_rlimit_nofile 65536;\n"
             << "error_log " << (root_ / "error.log").string() << " warn;\n"
             << "pid " << (root_ / "nginx.pid").string() << ";\n"
             << "events { worker_connections 32768; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  sendfile on;\n"
             << "  client_header_timeout " << headerTimeout_ << "s;\n"
             << "  default_type application/octet-stream;\n"
             << "  client_body_temp_path " << (root_ / "body").string() << ";\n"
             << "  proxy_temp_path " << (root_ / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (root_ / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (root_ / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (root_ / "scgi").string() << ";\n"
             << kFilmKey << Upstream("zunvo", ports) << Upstream("zunvo8080", ports8080)
             << Server(port_, "zunvo", library_, swarm)
             << Server(port8080_, "zunvo8080", library_, swarm) << "}\n";
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string prefix = root_.string() + "/";
        const std::string conf = (root_ / "nginx.conf").string();
        ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-g",
                "daemon off;", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        if (Accepts(port_) && Accepts(port8080_)) {
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx ended at start; see " + (root_ / "error.log").string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("nginx did not listen");
}

}  // namespace zunvo::test

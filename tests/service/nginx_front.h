#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zunvo::test {

// nginx on 127.0.0.1 in front of instances of the service, for one test:
// two listeners (the default port and the 8080 one), each an upstream of the
// instances' matching ports, and an internal location that sends library
// files named by X-Accel-Redirect. The ports are chosen before the instances
// start, so they can be given as the instances' public base. The destructor
// stops nginx and removes its folder, also when the test failed; nginx also
// ends with the test process.
class NginxFront {
public:
    static constexpr const char* kLibraryPrefix = "/_library/";
    // The internal location of instance i's swarm cache (DATA/swarm/cache),
    // when Start is given those folders: "/_swarm/i/".
    static std::string SwarmPrefix(int instance) {
        return "/_swarm/" + std::to_string(instance) + "/";
    }

    NginxFront();
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    // Seconds nginx waits for a request's head (a connection that sends
    // nothing, or a request line it never finishes, is closed after it).
    // Set before Start; nginx's own default is 60.
    void SetHeaderTimeout(int seconds) { headerTimeout_ = seconds; }

    int Port() const { return port_; }
    int Port8080() const { return port8080_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Writes the configuration for these instances (pairs of default and
    // 8080 ports) and starts nginx; throws when it does not come up.
    // SwarmPrefix(i) is aliased to swarmCaches[i]. Every stream of one film
    // goes to the same instance while it is up, so a film fetched from the
    // swarm is fetched and kept by one instance only.
    void Start(const std::filesystem::path& library,
               const std::vector<std::pair<int, int>>& instances,
               const std::vector<std::filesystem::path>& swarmCaches = {});

private:
    std::filesystem::path root_;
    int port_ = 0;
    int port8080_ = 0;
    int headerTimeout_ = 60;
    pid_t pid_ = -1;
};

}  // namespace zunvo::test

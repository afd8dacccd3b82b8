#include "platform/deployment.h"

#include <cstdlib>

namespace zunvo::platform {

namespace {
std::string HostFromEnv(const char* variable, const char* defaultHost) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(defaultHost);
}
}  // namespace

std::string ServiceHost() { return HostFromEnv("ZUNVO_SERVICE_HOST", "api.zunvo.net"); }
std::string ManifestHost() { return HostFromEnv("ZUNVO_MANIFEST_HOST", "update.zunvo.net"); }
std::string ResolverHost() { return HostFromEnv("ZUNVO_RESOLVER_HOST", "link.zunvo.net"); }
std::string ForumHost() { return HostFromEnv("ZUNVO_FORUM_HOST", "bbs.zunvo.net"); }

std::string SiteHost(const std::string& key, const std::string& defaultHost) {
    const std::string variable = "ZUNVO_SITE_" + key + "_HOST";
    return HostFromEnv(variable.c_str(), defaultHost.c_str());
}

std::vector<std::string> ConnectToEntries() {
    std::vector<std::string> entries;
    const char* value = std::getenv("ZUNVO_CONNECT_TO");
    if (!value) {
        return entries;
    }
    std::string current;
    for (const char* p = value;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!current.empty()) {
                entries.push_back(current);
            }
            current.clear();
            if (*p == '\0') {
                break;
            }
        } else if (*p != ' ') {
            current += *p;
        }
    }
    return entries;
}

}  // namespace zunvo::platform

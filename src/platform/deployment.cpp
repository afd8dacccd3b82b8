#include "platform/deployment.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <string_view>

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcDeployment, "zunvo.platform.deployment")

namespace {
// A host name or address and nothing else: a port, path or user part would
// change every address built from it.
bool IsBareHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
    }
    return !host.empty() && host.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789.-_") == std::string_view::npos;
}

std::string HostFromEnv(const char* variable, const char* defaultHost) {
    const char* value = std::getenv(variable);
    if (!value || !*value) {
        return defaultHost;
    }
    if (!IsBareHost(value)) {
        qCWarning(lcDeployment) << variable << "is not a bare host name, ignored:" << value;
        return defaultHost;
    }
    return value;
}
}  // namespace

std::string ServiceHost() {
    return HostFromEnv("ZUNVO_SERVICE_HOST", "api.zunvo.net");
}
std::string ManifestHost() {
    return HostFromEnv("ZUNVO_MANIFEST_HOST", "update.zunvo.net");
}
std::string ResolverHost() {
    return HostFromEnv("ZUNVO_RESOLVER_HOST", "link.zunvo.net");
}
std::string ForumHost() {
    return HostFromEnv("ZUNVO_FORUM_HOST", "bbs.zunvo.net");
}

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

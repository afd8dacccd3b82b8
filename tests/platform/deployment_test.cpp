/*
 * Checks how deployment hosts come from environment variables: each getter returns a built-in
 * default unless its own variable holds an acceptable bare host, and ConnectToEntries splits a
 * comma list. The variables live in the process environment, so each case sets or unsets every one
 * it reads before calling.
 */
#include "platform/deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zunvo::platform {
namespace {

TEST(Deployment, HostOverridesTakeOnlyBareHostNames) {
    const struct {
        const char* value;  // nullptr: unset
        bool taken;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"127.0.0.1", true},
        {"films.example.org", true},
        {"my-host_1", true},
        {"[::1]", true},
        {"127.0.0.1:8080", false},
        {"http://evil.example", false},
        {"host/path", false},
        {"user@host", false},
        {"a b", false},
        {"[::1]:80", false},
    };
    for (const auto& c : cases) {
        if (c.value) {
            // Both overrides get the same value, so one table checks that the service and site
            // hosts follow the same rule.
            setenv("ZUNVO_SERVICE_HOST", c.value, 1);
            setenv("ZUNVO_SITE_BT0_HOST", c.value, 1);
        } else {
            unsetenv("ZUNVO_SERVICE_HOST");
            unsetenv("ZUNVO_SITE_BT0_HOST");
        }
        unsetenv("ZUNVO_MANIFEST_HOST");
        const std::string service = ServiceHost();
        const std::string site = SiteHost("BT0", "bt0.example.com");
        // Host names, dotted addresses and a bracketed IPv6 literal pass; a port, scheme, path,
        // user part or space makes the getter return its default, which for the site is the one
        // passed in.
        if (c.taken) {
            EXPECT_EQ(service, c.value);
            EXPECT_EQ(site, c.value);
        } else {
            EXPECT_EQ(service, "api.zunvo.net") << (c.value ? c.value : "(unset)");
            EXPECT_EQ(site, "bt0.example.com") << (c.value ? c.value : "(unset)");
        }
    }
}

TEST(Deployment, EveryHostHasItsOwnVariable) {
    const struct {
        const char* variable;
        std::string (*host)();
    } hosts[] = {
        {"ZUNVO_SERVICE_HOST", ServiceHost},
        {"ZUNVO_MANIFEST_HOST", ManifestHost},
        {"ZUNVO_RESOLVER_HOST", ResolverHost},
        {"ZUNVO_FORUM_HOST", ForumHost},
    };
    for (const auto& h : hosts) {
        unsetenv(h.variable);
    }
    // Defaults are taken with all variables unset; each variable is then set alone, and only its
    // own getter may change.
    std::vector<std::string> defaults;
    for (const auto& h : hosts) {
        defaults.push_back(h.host());
        EXPECT_FALSE(defaults.back().empty());
    }
    for (std::size_t i = 0; i < std::size(hosts); ++i) {
        setenv(hosts[i].variable, "override.test", 1);
        for (std::size_t j = 0; j < std::size(hosts); ++j) {
            EXPECT_EQ(hosts[j].host(), i == j ? "override.test" : defaults[j]);
        }
        unsetenv(hosts[i].variable);
    }
}

TEST(Deployment, ConnectToIsSplitAtCommas) {
    const struct {
        const char* value;
        std::vector<std::string> entries;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"api.zunvo.net:8080:127.0.0.1:40001", {"api.zunvo.net:8080:127.0.0.1:40001"}},
        {"a:80:127.0.0.1:1, b:8080:127.0.0.1:2,,", {"a:80:127.0.0.1:1", "b:8080:127.0.0.1:2"}},
    };
    for (const auto& c : cases) {
        if (c.value) {
            setenv("ZUNVO_CONNECT_TO", c.value, 1);
        } else {
            unsetenv("ZUNVO_CONNECT_TO");
        }
        // Spaces after commas are trimmed and empty pieces dropped, so trailing commas still give
        // two entries; unset and empty both give none.
        EXPECT_EQ(ConnectToEntries(), c.entries) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace zunvo::platform

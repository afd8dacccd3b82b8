#pragma once

#include <string>
#include <vector>

namespace zunvo::platform {

// Hosts the client talks to. Each is a compiled-in default that one
// environment variable can replace with a bare host name.
std::string ServiceHost();   // ZUNVO_SERVICE_HOST: the web service
std::string ManifestHost();  // ZUNVO_MANIFEST_HOST: the updater's manifest host
std::string ResolverHost();  // ZUNVO_RESOLVER_HOST: the updater's link resolver
std::string ForumHost();     // ZUNVO_FORUM_HOST: the forum site
// An external site by key ("FILMSITE", "BT0", ...): ZUNVO_SITE_<KEY>_HOST or
// the default given.
std::string SiteHost(const std::string& key, const std::string& defaultHost);

// ZUNVO_CONNECT_TO split at commas into libcurl CURLOPT_CONNECT_TO entries
// ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"); empty when unset.
std::vector<std::string> ConnectToEntries();

}  // namespace zunvo::platform

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/service_config.h"

namespace zunvo::service {

struct AccountSpec {
    std::string name;
    std::string password;
    bool vip = false;
    bool mayDownload = true;
};

struct Options {
    ServiceConfig config;
    bool parentWatch = false;
    std::vector<AccountSpec> accounts;
    std::vector<std::string> catalogueFiles;    // tab-separated film rows to import
    std::optional<std::string> clientPassword;  // print its stored form and exit
    bool help = false;
};

// Parses the command line; throws std::invalid_argument with a message that
// names the bad option.
Options ParseOptions(const std::vector<std::string>& args);

// "name:password[:vip[:down]]", vip and down being 0 or 1. A password may
// itself contain ":"; only trailing 0/1 fields are read as flags.
AccountSpec ParseAccount(const std::string& text);

std::string UsageText();

}  // namespace zunvo::service

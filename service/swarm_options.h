#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/swarm_config.h"

namespace zunvo::service {

// A byte count with an optional binary unit: "1048576", "512K", "10G",
// "10GiB", "3MB" (K, M, G, T are powers of 1024, either case).
std::optional<std::uint64_t> ParseByteSize(std::string_view text);

// "host:port" or "[v6-address]:port", the port from 1 to 65535.
std::optional<PeerAddress> ParsePeerAddress(std::string_view text);

// Applies one swarm option to config; false when `option` is not one of
// them. `value` takes the option's value from the command line. Throws
// std::invalid_argument naming the option when its value is bad.
bool ParseSwarmOption(const std::string& option, const std::function<std::string()>& value,
                      SwarmConfig& config);

// The usage lines of the swarm options.
std::string SwarmUsageText();

}  // namespace zunvo::service

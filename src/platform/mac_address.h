#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zunvo::platform {

// Writes the hardware address of the first network adapter that is not a
// loopback and has a non-zero address, as "%02X-%02X-%02X-%02X-%02X-%02X"
// (17 characters and a terminating zero), into `out` (at least 18 bytes).
// Returns 0 on success; non-zero, with `out` untouched, when there is none.
int GetMacAddress(char* out);

// The pieces, apart so the choice can be tested with any set of adapters.
struct NetworkAdapter {
    std::string name;
    bool loopback = false;
    std::vector<unsigned char> address;
};
// The system's adapters with a hardware address, in the system's order.
std::vector<NetworkAdapter> ListNetworkAdapters();
// The formatted address of the first eligible adapter.
std::optional<std::string> FirstAdapterAddress(const std::vector<NetworkAdapter>& adapters);
// GetMacAddress over a given set of adapters.
int GetMacAddressFrom(const std::vector<NetworkAdapter>& adapters, char* out);

}  // namespace zunvo::platform

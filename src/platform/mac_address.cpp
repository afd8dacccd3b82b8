/*
 * Lists the system's link-layer interfaces with getifaddrs, keeping each AF_PACKET entry's name,
 * loopback flag and address bytes in system order. It then picks the first non-loopback entry with
 * a 6-byte address that is not all zero, and formats it as upper-case hex pairs joined by dashes.
 * GetMacAddress chains the two steps, while GetMacAddressFrom runs the choice on any given list.
 */
#include "platform/mac_address.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zunvo::platform {

namespace {
// The non-zero code for both a null output buffer and no eligible adapter.
constexpr int kNoAdapter = 1;
constexpr std::size_t kEthernetLength = 6;
}  // namespace

std::vector<NetworkAdapter> ListNetworkAdapters() {
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return adapters;
    }
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        // Only AF_PACKET entries carry hardware addresses; the IP entries of the same interfaces
        // are skipped.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
        NetworkAdapter adapter;
        adapter.name = item->ifa_name ? item->ifa_name : "";
        adapter.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // sll_halen is clamped to sll_addr's size so the copy stays inside it.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return adapters;
}

std::optional<std::string> FirstAdapterAddress(const std::vector<NetworkAdapter>& adapters) {
    for (const auto& adapter : adapters) {
        // Skips loopback, lengths other than 6 (for example an empty address) and all-zero
        // addresses.
        if (adapter.loopback || adapter.address.size() != kEthernetLength ||
            std::all_of(adapter.address.begin(), adapter.address.end(),
                        [](unsigned char b) { return b == 0; })) {
            continue;
        }
        // 6 pairs × 2 digits + 5 dashes = 17 characters, plus the terminating zero = 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", adapter.address[0],
                      adapter.address[1], adapter.address[2], adapter.address[3],
                      adapter.address[4], adapter.address[5]);
        return std::string(text);
    }
    return std::nullopt;
}

int GetMacAddress(char* out) {
    return GetMacAddressFrom(ListNetworkAdapters(), out);
}

int GetMacAddressFrom(const std::vector<NetworkAdapter>& adapters, char* out) {
    if (!out) {
        return kNoAdapter;
    }
    const auto address = FirstAdapterAddress(adapters);
    if (!address) {
        return kNoAdapter;
    }
    // Copies all 17 characters and the terminating zero; out is written only on success.
    std::memcpy(out, address->c_str(), address->size() + 1);
    return 0;
}

}  // namespace zunvo::platform

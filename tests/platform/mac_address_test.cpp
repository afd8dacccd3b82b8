/*
 * Checks how a MAC address is chosen and formatted. FirstAdapterAddress formats the first usable
 * adapter in the order given, and GetMacAddressFrom writes that result to a caller's buffer.
 * GetMacAddress does the same for the adapters ListNetworkAdapters reports on this machine.
 */
#include "platform/mac_address.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace zunvo::platform {
namespace {

NetworkAdapter Adapter(const char* name, bool loopback, std::vector<unsigned char> address) {
    return NetworkAdapter{name, loopback, std::move(address)};
}

TEST(FirstAdapterAddress, PicksTheFirstRealAdapter) {
    const std::vector<unsigned char> zero(6, 0);
    const std::vector<unsigned char> eth{0x02, 0xfc, 0x0a, 0xb0, 0x00, 0x01};
    const std::vector<unsigned char> wifi{0xde, 0xad, 0xbe, 0xef, 0x00, 0x42};
    // Loopback adapters are skipped even when they have an address, as are all-zero addresses,
    // empty ones and one that is not six bytes long. Among the rest the first in list order wins,
    // formatted as upper-case hex pairs joined by dashes, e.g. 02 fc 0a b0 00 01 as
    // 02-FC-0A-B0-00-01.
    const struct {
        const char* what;
        std::vector<NetworkAdapter> adapters;
        std::optional<std::string> expected;
    } cases[] = {
        {"loopback skipped",
         {Adapter("lo", true, zero), Adapter("eth0", false, eth)},
         "02-FC-0A-B0-00-01"},
        {"system order kept",
         {Adapter("wlan0", false, wifi), Adapter("eth0", false, eth)},
         "DE-AD-BE-EF-00-42"},
        {"all-zero address skipped",
         {Adapter("tun0", false, zero), Adapter("eth0", false, eth)},
         "02-FC-0A-B0-00-01"},
        {"no hardware address skipped",
         {Adapter("ppp0", false, {}), Adapter("ib0", false, std::vector<unsigned char>(20, 7)),
          Adapter("eth0", false, eth)},
         "02-FC-0A-B0-00-01"},
        {"a loopback with an address still skipped", {Adapter("lo", true, wifi)}, std::nullopt},
        {"only loopback", {Adapter("lo", true, zero)}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstAdapterAddress(c.adapters), c.expected) << c.what;
    }
}

TEST(GetMacAddress, LeavesTheBufferAloneWhenThereIsNoAdapter) {
    char buffer[200] = "unchanged";
    // With no usable adapter the result is non-zero and the buffer keeps its text; a null buffer
    // also gives non-zero.
    EXPECT_NE(GetMacAddressFrom({Adapter("lo", true, std::vector<unsigned char>(6, 0))}, buffer),
              0);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_NE(GetMacAddress(nullptr), 0);
    char exact[18];
    std::memset(exact, 'x', sizeof exact);
    // An 18-byte buffer is exactly enough: 17 characters plus the terminating NUL, checked byte
    // for byte.
    ASSERT_EQ(GetMacAddressFrom({Adapter("eth0", false, {1, 2, 3, 0xab, 0xcd, 0xef})}, exact), 0);
    EXPECT_EQ(std::string(exact, 18), std::string("01-02-03-AB-CD-EF\0", 18));
}

// The address this machine reports for an interface, in our format.
std::string SysfsAddress(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/address");
    std::string text;
    std::getline(in, text);
    // The kernel writes lower-case hex separated by colons; mapping to dashes and upper case gives
    // the format under test.
    for (char& c : text) {
        c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(GetMacAddress, ReportsAnAdapterOfThisMachine) {
    const auto adapters = ListNetworkAdapters();
    ASSERT_FALSE(adapters.empty()) << "getifaddrs listed no link-layer adapters";
    for (const auto& adapter : adapters) {
        if (adapter.address.size() == 6 &&
            std::filesystem::exists("/sys/class/net/" + adapter.name)) {
            // Each six-byte adapter with a sysfs entry is formatted alone, marked as not loopback
            // so it is considered, and must match the kernel's text.
            const auto single =
                FirstAdapterAddress({NetworkAdapter{adapter.name, false, adapter.address}});
            if (single) {
                EXPECT_EQ(*single, SysfsAddress(adapter.name)) << adapter.name;
            }
        }
    }
    char buffer[200] = {};
    const int result = GetMacAddress(buffer);
    const auto expected = FirstAdapterAddress(adapters);
    // GetMacAddress must agree with FirstAdapterAddress on the same list; when no adapter
    // qualifies, the zeroed buffer stays empty.
    if (expected) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(buffer, *expected);
        EXPECT_EQ(std::strlen(buffer), 17u);
    } else {
        EXPECT_NE(result, 0);
        EXPECT_STREQ(buffer, "");
    }
}

}  // namespace
}  // namespace zunvo::platform

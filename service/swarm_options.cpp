/*
 * Turns the swarm command-line options into a SwarmConfig. ParseSwarmOption is called once per
 * option name and pulls the option's value through the `value` callback only when the option takes
 * one. ParseByteSize and ParsePeerAddress report bad text as an empty optional, and
 * ParseSwarmOption turns that into std::invalid_argument quoting the option and the text.
 * SwarmUsageText holds the matching help lines.
 */
#include "service/swarm_options.h"

#include <cctype>
#include <limits>
#include <stdexcept>

#include "service/url_codec.h"

namespace zunvo::service {

// The number is the leading digits and the unit is the rest, upper-cased. For "10G", digits is 2,
// number is 10, unit is "G" at index 2 of "KMGT", so shift is 30 and the result is 10 << 30. An
// empty unit or "B" keeps shift at 0.
std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // A uint64_t has at most 20 decimal digits, so a longer run cannot fit; the per-digit check
    // below catches the 20-digit values that still overflow.
    if (digits == 0 || digits > 20) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, so number * 10 + digit never wraps.
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    std::string unit;
    for (char c : text.substr(digits)) {
        unit += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    int shift = 0;
    if (!unit.empty() && unit != "B") {
        static constexpr std::string_view kPrefixes = "KMGT";
        std::size_t prefix = kPrefixes.find(unit.front());
        std::string_view rest = std::string_view(unit).substr(1);
        // After the prefix only nothing, "B" or "IB" may follow, so "3MB" and "10gib" pass but
        // "5KX" fails. A unit starting with a letter outside KMGT, such as "BB", is refused.
        if (prefix == std::string_view::npos || !(rest.empty() || rest == "B" || rest == "IB")) {
            return std::nullopt;
        }
        shift = 10 * static_cast<int>(prefix + 1);
    }
    // The value must survive the shift with no high bits lost. For "T" (shift 40), the largest
    // number accepted is 2^24 - 1.
    if (shift > 0 && number > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        return std::nullopt;
    }
    return number << shift;
}

std::optional<PeerAddress> ParsePeerAddress(std::string_view text) {
    // Splits at the last colon, so the colons inside "[::1]:6881" stay with the host, which
    // becomes "::1" once the brackets come off.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    if (!host.empty() && host.front() == '[') {
        // Refuses "[]" and an opening bracket that is never closed.
        if (host.size() < 3 || host.back() != ']') {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
            return std::nullopt;
        }
    } else if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789.-_") != std::string_view::npos) {
        return std::nullopt;  // a name or IPv4 address; a bare IPv6 address needs brackets
    }
    auto port = ParseInteger(text.substr(colon + 1), 1, 65535);
    // An empty host, as in ":80", is refused even when the port is valid.
    if (host.empty() || !port) {
        return std::nullopt;
    }
    return PeerAddress{std::string(host), static_cast<int>(*port)};
}

bool ParseSwarmOption(const std::string& option, const std::function<std::string()>& value,
                      SwarmConfig& config) {
    // Each helper calls value() exactly once, so an option takes one argument only when it
    // actually has a value.
    auto number = [&](long long min, long long max) {
        std::string text = value();
        auto parsed = ParseInteger(text, min, max);
        if (!parsed) {
            throw std::invalid_argument(option + " needs a number from " + std::to_string(min) +
                                        " to " + std::to_string(max) + ", not \"" + text + "\"");
        }
        return *parsed;
    };
    auto size = [&] {
        std::string text = value();
        auto parsed = ParseByteSize(text);
        if (!parsed) {
            throw std::invalid_argument(
                option + " needs a size such as 1048576, 512M or 10G, not \"" + text + "\"");
        }
        return *parsed;
    };
    if (option == "--no-swarm") {
        config.enabled = false;
    } else if (option == "--swarm-peer") {
        std::string text = value();
        auto peer = ParsePeerAddress(text);
        if (!peer) {
            throw std::invalid_argument("--swarm-peer needs HOST:PORT or [IPV6]:PORT, not \"" +
                                        text + "\"");
        }
        config.peers.push_back(*peer);
    } else if (option == "--swarm-tracker") {
        std::string url = value();
        // rfind with position 0 is a prefix test on the scheme.
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0 &&
            url.rfind("udp://", 0) != 0) {
            throw std::invalid_argument("--swarm-tracker needs an http, https or udp url, not \"" +
                                        url + "\"");
        }
        config.trackers.push_back(url);
    } else if (option == "--no-dht") {
        config.dht = false;
    } else if (option == "--swarm-port") {
        config.port = static_cast<int>(number(0, 65535));
    } else if (option == "--metadata-timeout") {
        config.metadataTimeout = std::chrono::seconds(number(1, 3600));
    } else if (option == "--cache-size") {
        config.cacheBytes = size();
    } else if (option == "--max-torrents") {
        config.maxTorrents = static_cast<int>(number(1, 10000));
    } else if (option == "--upload-limit") {
        std::uint64_t limit = size();
        // Capped at INT_MAX because the session passes the limit to an int setting. 2047M is 2047
        // × 2^20, which still fits, while 2048M equals 2^31 and does not.
        if (limit > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            throw std::invalid_argument("--upload-limit is at most 2047M a second");
        }
        config.uploadLimit = static_cast<std::int64_t>(limit);
    } else if (option == "--port-mapping") {
        config.portMapping = true;
    } else {
        // An unknown option leaves config untouched and never calls value(), so no argument is
        // consumed.
        return false;
    }
    return true;
}

std::string SwarmUsageText() {
    return R"(Torrents not in the library are fetched from the BitTorrent swarm and streamed
while they download:
  --no-swarm               answer only for library torrents
  --swarm-peer HOST:PORT   a peer to ask for every torrent (repeatable)
  --swarm-tracker URL      a tracker to announce every torrent to (repeatable)
  --no-dht                 no DHT and no local peer discovery
  --swarm-port N           BitTorrent port on the listen address (default 6881; 0 = any)
  --metadata-timeout S     seconds a listing waits for a torrent's metadata (default 20)
  --cache-size SIZE        downloaded data kept in DATA/swarm (default 10G)
  --max-torrents N         torrents downloading at once (default 8)
  --upload-limit SIZE      upload bytes a second, 0 for none (default 1M)
  --port-mapping           open the BitTorrent port with UPnP and NAT-PMP
)";
}

}  // namespace zunvo::service

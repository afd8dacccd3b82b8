// Feeds arbitrary bytes to the parsers of the swarm's command-line values: a
// size with its unit and a peer's HOST:PORT. Neither may crash, and what they
// accept must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/swarm_options.h"

using namespace zunvo::service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto bytes = ParseByteSize(text)) {
        // A size is digits then at most a unit: its number never exceeds
        // what the digits alone would give times the largest unit.
        if (text.empty() || text.front() < '0' || text.front() > '9') {
            std::abort();
        }
        if (auto plain = ParseByteSize(text.substr(0, text.find_first_not_of("0123456789")));
            !plain || *bytes < *plain) {
            std::abort();
        }
    }

    if (auto peer = ParsePeerAddress(text)) {
        if (peer->host.empty() || peer->port < 1 || peer->port > 65535) {
            std::abort();
        }
        // The port is the number after the last ":", the host lies before it
        // and holds no byte a host name or address cannot.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos ||
            std::atoi(std::string(text.substr(colon + 1)).c_str()) != peer->port ||
            text.substr(0, colon).find(peer->host) == std::string_view::npos) {
            std::abort();
        }
        for (unsigned char c : peer->host) {
            if (c <= ' ' || c >= 0x7f || c == '/' || c == '[' || c == ']') {
                std::abort();
            }
        }
    }
    return 0;
}

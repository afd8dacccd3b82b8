#include "transmission_show.h"

#include <array>
#include <cstdio>
#include <memory>
#include <regex>

namespace zunvo::test {

std::string TransmissionShowHash(const std::filesystem::path& torrent) {
    const std::string command = "transmission-show '" + torrent.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return {};
    }
    std::string output;
    std::array<char, 4096> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) {
        output.append(chunk.data(), n);
    }
    std::smatch match;
    static const std::regex kHash(R"(Hash: ([0-9a-f]{40}))");
    return std::regex_search(output, match, kHash) ? match[1].str() : std::string();
}

}  // namespace zunvo::test

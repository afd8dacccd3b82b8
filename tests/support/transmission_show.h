#pragma once

#include <filesystem>
#include <string>

namespace zunvo::test {

// What an independent tool says the (v1) info-hash of a .torrent file is:
// the 40 lower-case hex digits transmission-show prints after "Hash: ", or
// empty when the tool is missing or finds no hash.
std::string TransmissionShowHash(const std::filesystem::path& torrent);

}  // namespace zunvo::test

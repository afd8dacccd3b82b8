#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunvo {

// The info-hash of a .torrent file: SHA-1 of the bencoded value of its "info"
// key, as 40 upper-case hexadecimal characters; nullopt when the file cannot
// be read or no complete value follows the key. The file is not parsed as a
// whole: a minimal walker that only counts nesting steps over the values of
// the top-level dictionary up to the key "info" and finds where its value
// ends (so the hash equals what BitTorrent clients show, even when a comment
// holds the bytes "4:info"). Failures print a short file-and-line message on
// standard output. Each call owns its buffers, so calls from several threads
// are safe.
std::optional<std::string> TorrentInfoHash(const std::string& path);

// The steps of TorrentInfoHash, usable on bytes already in memory.

// Reads the whole file into `buffer`; 0 on success, -1 on failure.
int ReadTorrentFile(const std::string& path, std::vector<char>& buffer);
// Offset of the key "4:info" of the top-level dictionary, when at least one
// byte follows it.
std::optional<std::size_t> FindInfoKey(std::string_view data);
// The info-hash text of the value after the key, or nullopt.
std::optional<std::string> HashInfoDictionary(std::string_view data);

}  // namespace zunvo

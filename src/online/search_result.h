#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunvo::online {

// One catalogue entry as the service sent it. The texts are the reply's
// strings unchanged (UTF-8), each cut, at a whole character, to the size the
// client has always kept for it.
struct SearchResult {
    std::string name;
    std::string size;  // bytes, as decimal text
    std::string add_time;
    std::string url;   // the entry's server address: the stream address is built on it
    std::string sha1;  // the entry's key with the service
    std::string torrent_hash;
    std::int32_t index = 0;  // file index inside the torrent
    std::int32_t row = 0;    // position in the reply, 0-based; stays with the entry

    bool operator==(const SearchResult&) const = default;
};

// The longest texts kept: a longer value is cut to this many bytes.
inline constexpr std::size_t kNameBytes = 4055;
inline constexpr std::size_t kFieldBytes = 259;

// Entries of one catalogue page (search, random pick, favourites).
inline constexpr int kCataloguePageSize = 20;

// The entries of a catalogue reply: {"data":[{"name":…,"size":…,…},…]}, in
// order. A member that is missing, or not text or a number, reads as empty;
// a reply without "data" has no entries. nullopt when the text is not one
// whole JSON object.
std::optional<std::vector<SearchResult>> ParseCatalogueReply(std::string_view text);

// The "status" integer of a favourites add or delete reply: {"status":1,…}.
// A missing or non-integer status reads as 0. nullopt when the text is not
// one whole JSON object.
std::optional<int> ParseStatusReply(std::string_view text);

// The texts of the catalogue list's four columns for the entry shown as row
// `row` (0-based) of page `page`: 0 the number (row numbers run on across
// pages of 20), 1 the name, 2 the size, 3 the entry time. Empty for any
// other column.
std::string CatalogueColumnText(const SearchResult& entry, int page, int row, int column);

// A byte count as the list shows it: up to 1 GiB "%.2f MB", above "%.2f GB".
// The text is read like atol, on 64 bits: leading blanks and a sign, then
// digits; no digits (or a negative count) read as 0.
std::string SizeText(std::string_view bytes);

// The magnet link of an entry: "magnet:?xt=urn:btih:" + its torrent hash.
std::string MagnetLinkOf(const SearchResult& entry);

}  // namespace zunvo::online

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zunvo::update {

// One download of the manifest's `File` list.
struct ManifestFile {
    std::string name;  // shown while downloading
    std::string url;   // handed to the link resolver
};

// The update manifest: one JSON object announcing a version. A member that is
// missing (or null) reads as 0 or the empty text.
struct UpdateManifest {
    int version = 0;
    int msgType = 0;   // 1: an ordinary announcement; anything else: a notice
    std::string name;  // the announced version's display name
    std::string dest;  // what changed
    std::string url;   // the manual-update page
    // The first `File` entry, the client executable; absent when `File` is
    // missing, empty, or its first entry is no object with a text `url`.
    std::optional<ManifestFile> client;
    // Entries in `File`, the first included. Only the first is ever used.
    std::size_t fileEntries = 0;
};

// Larger replies are no manifest (a manifest is a few hundred bytes).
inline constexpr std::size_t kMaxManifestBytes = 4u << 20;

// Parses the manifest text. Nothing when the text is not JSON, not an object,
// larger than kMaxManifestBytes, holds a `version` or `msg_type` that is not a
// whole number within 32 bits, a negative `version`, or a `name`, `dest` or
// `url` that is not text. `why` receives the reason for the log.
std::optional<UpdateManifest> ParseUpdateManifest(std::string_view text,
                                                  std::string* why = nullptr);

}  // namespace zunvo::update

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunvo::platform {

// Replaces the file at `path` with `bytes` so that a reader (or a crash at any
// moment) sees either the old file or the new one, never a part: the bytes go
// to a temporary file in the same folder, are flushed to disk and renamed
// over the target. The old file's permissions are kept; a symbolic link is
// followed so the link itself survives. False when any step failed (the old
// file is then untouched).
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Larger files are not read whole (and so never rewritten).
inline constexpr long long kMaxWholeFile = 64LL << 20;

// The whole regular file, or nothing when it does not exist, cannot be read,
// is no regular file (a folder, a FIFO, a device) or is larger than
// kMaxWholeFile.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace zunvo::platform

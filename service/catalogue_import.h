#pragma once

#include <istream>

#include "service/store.h"

namespace zunvo::service {

// Adds films from tab-separated lines "name, size, add_time, sha1,
// torrent_hash, index" (blank lines and lines starting with "#" skipped).
// Returns the number added; throws std::invalid_argument naming the first
// malformed line, before anything is added.
int ImportCatalogue(std::istream& in, Store& store);

}  // namespace zunvo::service

// Any bytes as a torrent file: the reader must give a hash or nothing, never
// read outside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/torrent_info_hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto key = zunvo::FindInfoKey(bytes);
    const auto hash = zunvo::HashInfoDictionary(bytes);
    if (hash) {
        // A hash needs a key, and is always 40 upper-case hex digits.
        if (!key || hash->size() != 40 ||
            hash->find_first_not_of("0123456789ABCDEF") != std::string_view::npos) {
            std::abort();
        }
    }
    if (key && (*key + 7 > size || bytes.substr(*key, 6) != "4:info")) {
        std::abort();
    }
    return 0;
}

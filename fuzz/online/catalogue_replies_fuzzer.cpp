// Any bytes as a catalogue reply (search, random pick, favourites page), a
// favourites add or delete reply, and a catalogue lookup reply: each gives a
// result or refuses, never crashes, and what it gives keeps the limits the
// list and the catalogue road rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/catalogue_item.h"
#include "online/search_result.h"

namespace {
bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zunvo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto entries = online::ParseCatalogueReply(text)) {
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const online::SearchResult& entry = (*entries)[i];
            if (entry.row != static_cast<std::int32_t>(i) ||
                entry.name.size() > online::kNameBytes || entry.size.size() > online::kFieldBytes ||
                entry.url.size() > online::kFieldBytes || entry.sha1.size() > online::kFieldBytes ||
                entry.torrent_hash.size() > online::kFieldBytes ||
                entry.add_time.size() > online::kFieldBytes) {
                std::abort();
            }
            const std::string shownSize =
                online::CatalogueColumnText(entry, 1, static_cast<int>(i), 2);
            if (!EndsWith(shownSize, " MB") && !EndsWith(shownSize, " GB")) {
                std::abort();
            }
        }
    }
    (void)online::ParseStatusReply(text);

    const online::SearchResult film{"片", "1", "t", "http://films.example/", "s", "h", 0, 0};
    const auto played = media::ParseCatalogueLookup(text, media::CatalogueVariant::kPlay, film);
    const auto downloaded =
        media::ParseCatalogueLookup(text, media::CatalogueVariant::kDownload, film);
    if (played && size < media::kPlayLookupMinimum) {
        std::abort();
    }
    if (downloaded && (size < media::kDownloadLookupMinimum || !played || *played != *downloaded)) {
        std::abort();
    }
    if (played && (played->cookie.size() != 15 || played->cookie.rfind("FTN5K=", 0) != 0 ||
                   played->address.rfind(film.url, 0) != 0 || played->title != film.name)) {
        std::abort();
    }
    return 0;
}

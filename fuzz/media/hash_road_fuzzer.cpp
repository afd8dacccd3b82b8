// Any bytes as a reply of the web service's listing or stream request: the
// parsers must give a result or refuse, never crash, and what they give must
// be fit to show and store.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/hash_road.h"

namespace {
bool IsValidUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zunvo::media;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto listing = ParseListingReply(text);
    const auto items = ListingItems(text);
    if (!listing && !items.empty()) {
        std::abort();  // a listing that does not parse records nothing
    }
    if (listing && items.size() > static_cast<std::size_t>(std::max(listing->recordNum, 0))) {
        std::abort();  // never more entries than record_num
    }
    for (const zunvo::PlayItem& item : items) {
        if (item.play_mode != 1 || !IsValidUtf8(item.name) || !IsValidUtf8(item.hash) ||
            item.name.find(' ') != std::string::npos) {
            std::abort();
        }
    }

    const StreamReply stream = ParseStreamReply(text);
    if (stream.kind == StreamReplyKind::kStream &&
        (size <= kShortStreamReply || stream.address.cookie == kNoStreamCookie)) {
        std::abort();
    }
    const std::string name = ListedFileName(text);
    const std::string title = TitleFromStreamName(text);
    if (!IsValidUtf8(name) || name.find(' ') != std::string::npos || !IsValidUtf8(title)) {
        std::abort();
    }
    return 0;
}

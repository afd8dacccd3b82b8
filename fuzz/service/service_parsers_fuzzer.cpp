// Feeds arbitrary bytes to the service's parsers of outside input: query and
// form text, percent-decoding, Cookie and Range headers, integers, the field
// splitter and the account option. None may crash, and their results must
// hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/options.h"
#include "service/url_codec.h"

using namespace zunvo::service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) {
        return 0;
    }
    // The first eight bytes give a resource size for the Range parser.
    std::uint64_t resourceSize = 0;
    for (int i = 0; i < 8; ++i) {
        resourceSize = (resourceSize << 8) | data[i];
    }
    resourceSize %= (std::uint64_t{1} << 48);
    std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);

    std::string decoded = PercentDecode(text);
    if (decoded.size() > text.size()) {
        std::abort();  // decoding never grows the text
    }
    PercentDecode(text, true);
    if (PercentDecode(PercentEncode(text)) != text) {
        std::abort();  // encoding round-trips every byte
    }

    FormFields fields = FormFields::Parse(text);
    for (const auto& [key, value] : fields.Items()) {
        if (!fields.Get(key)) {
            std::abort();
        }
        ParseInteger(value, -2147483648LL, 2147483647LL);
    }
    FormFields::Parse(QueryOf(text), true);

    CookieValue(text, "FTN5K");

    ByteRange range = ParseRange(text, resourceSize);
    if (range.kind == ByteRange::Kind::kPartial &&
        (range.first > range.last || range.last >= resourceSize)) {
        std::abort();  // a partial range always lies inside the resource
    }

    const std::vector<std::string> parts = SplitFields(text, ':');
    std::string joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        joined += ':' + parts[i];
    }
    if (joined != text) {
        std::abort();  // the fields and their separators make up the whole text
    }

    try {
        ParseAccount(std::string(text));
    } catch (const std::invalid_argument&) {
    }
    return 0;
}

#include "media/catalogue_item.h"

#include "platform/text.h"

namespace zunvo::media {

namespace {

constexpr std::string_view kUrlKey = "com_url\":";
constexpr std::string_view kCookieKey = "com_cookie\":";
constexpr std::string_view kNameMark = "/blackcat";
constexpr std::string_view kHandlerMark = "ftn_handler/";
// The value starts after the key and the opening quote of the value.
constexpr std::size_t kUrlValueOffset = 10;
constexpr std::size_t kCookieLength = 9;

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return to + text;
    }
    std::string result;
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string::npos;
         found = text.find(from, at)) {
        result.append(text, at, found - at);
        result += to;
        at = found + from.size();
    }
    result.append(text, at, std::string::npos);
    return result;
}

}  // namespace

std::string CatalogueLookupUrl(const std::string& host, const std::string& sha1) {
    return "http://" + host + "/weiyu.php?sha=" + platform::PercentEncodeValue(sha1) +
           "&filename=blackcat";
}

std::optional<CatalogueStream> ParseCatalogueLookup(std::string_view reply,
                                                    CatalogueVariant variant,
                                                    const online::SearchResult& entry) {
    const std::size_t minimum =
        variant == CatalogueVariant::kPlay ? kPlayLookupMinimum : kDownloadLookupMinimum;
    if (reply.size() < minimum) {
        return std::nullopt;
    }
    const std::size_t key = reply.find(kUrlKey);
    if (key == std::string_view::npos || key + kUrlValueOffset > reply.size()) {
        return std::nullopt;
    }
    const std::size_t valueStart = key + kUrlValueOffset;
    const std::size_t valueEnd = reply.find(kNameMark);
    if (valueEnd == std::string_view::npos || valueEnd < valueStart) {
        return std::nullopt;
    }
    const std::size_t cookieKey = reply.find(kCookieKey);
    if (cookieKey == std::string_view::npos ||
        cookieKey + kCookieKey.size() + kCookieLength > reply.size()) {
        return std::nullopt;
    }

    const std::string value(reply.substr(valueStart, valueEnd - valueStart));
    const std::string server = value.substr(0, value.find(kHandlerMark));
    CatalogueStream stream;
    stream.address = ReplaceAll(value, server, entry.url);
    stream.cookie =
        "FTN5K=" + std::string(reply.substr(cookieKey + kCookieKey.size(), kCookieLength));
    stream.title = entry.name;
    return stream;
}

CatalogueLookup ResolveCatalogueItem(const std::string& host, const online::SearchResult& entry,
                                     CatalogueVariant variant, const HttpGetFunction& get,
                                     const std::function<bool()>& stopRequested) {
    CatalogueLookup lookup;
    std::string reply;
    const int code = get(CatalogueLookupUrl(host, entry.sha1), reply);
    if (stopRequested && stopRequested()) {
        lookup.outcome = CatalogueLookupOutcome::kStopped;
        return lookup;
    }
    if (code != 0) {
        lookup.outcome = CatalogueLookupOutcome::kNetworkError;
        return lookup;
    }
    std::optional<CatalogueStream> stream = ParseCatalogueLookup(reply, variant, entry);
    if (!stream) {
        lookup.outcome = CatalogueLookupOutcome::kParseError;
        return lookup;
    }
    lookup.outcome = CatalogueLookupOutcome::kStream;
    lookup.stream = std::move(*stream);
    return lookup;
}

const char* LookupFailureText(CatalogueLookupOutcome outcome) {
    switch (outcome) {
        case CatalogueLookupOutcome::kNetworkError:
            return kLookupNetworkErrorText;
        case CatalogueLookupOutcome::kParseError:
            return kLookupParseErrorText;
        case CatalogueLookupOutcome::kStream:
        case CatalogueLookupOutcome::kStopped:
            break;
    }
    return "";
}

}  // namespace zunvo::media

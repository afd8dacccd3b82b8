/*
 * Decides what the film-library browser does with an address: follow it, play it, open it in
 * place, open it outside, or drop it. It also chooses which address to load for text the user
 * gave. Schemes are parsed by hand as a letter, then letters, digits, '+', '-' or '.', up to the
 * first colon, lower-cased. Site addresses are matched against a URL by substring search, and an
 * empty site text never matches because Contains rejects an empty part. Decisions are returned as
 * values; the only state is the caller's magnet toggle.
 */
#include "mainwnd/site_navigation.h"

#include <algorithm>
#include <cctype>

#include "platform/deployment.h"
#include "platform/text.h"

namespace zunvo::mainwnd {

namespace {

namespace pf = zunvo::platform;

constexpr std::size_t kHashLength = 40;

bool Contains(std::string_view text, std::string_view part) {
    // An empty part returns false instead of matching every text.
    return !part.empty() && text.find(part) != std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           pf::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The scheme of an absolute address, lower-cased; empty when there is none.
std::string SchemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    std::string scheme;
    for (const char c : url.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme += static_cast<char>(std::tolower(u));
    }
    return scheme;
}

bool IsWebScheme(std::string_view url) {
    const std::string scheme = SchemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "blob";
}

bool IsHttp(std::string_view url) {
    const std::string scheme = SchemeOf(url);
    return scheme == "http" || scheme == "https";
}

bool IsHexHash(std::string_view text) {
    // Exactly 40 hex digits, in either case; a hash cut short by the end of the address fails.
    return text.size() == kHashLength && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

NavigationDecision Play(std::string text) {
    // Empty text, or text the player would open as a local file, is dropped instead of reaching
    // the player.
    if (text.empty() || ReadsAsLocalPath(text)) {
        return {NavigationDecision::Action::kCancel, {}};
    }
    return {NavigationDecision::Action::kPlay, std::move(text)};
}

}  // namespace

SiteAddresses SiteAddresses::FromDeployment() {
    SiteAddresses sites;
    // Each host comes from SiteHost with its key and a compiled-in default; only the scheme is
    // fixed here.
    sites.homeSite = "http://" + pf::SiteHost("FILMSITE", "www.zunvo-films.net");
    sites.torrentSearchSite = "https://" + pf::SiteHost("BTDB", "btdb.zunvo-sites.net");
    sites.torrentSite = "https://" + pf::SiteHost("WUYOU", "bt51.zunvo-sites.net");
    sites.tvSite = "http://" + pf::SiteHost("TV", "tv.zunvo-sites.net");
    sites.parserSite = "https://" + pf::SiteHost("PARSER", "jx.zunvo-sites.net");
    sites.detailSite = "https://" + pf::SiteHost("DETAIL", "detail.zunvo-sites.net");
    sites.cloudPlaySite = "http://" + pf::SiteHost("CLOUDPLAY", "yun.zunvo-sites.net");
    sites.subtitleSite = "http://" + pf::SiteHost("SUBTITLE", "zimu.zunvo-sites.net");
    sites.alternatingKeyword = pf::SiteHost("ALTERNATING", "btkitty.zunvo-sites.net");
    return sites;
}

std::string SiteAddresses::ParserPage(std::string_view videoPage) const {
    return parserSite + "/webcloud/?v=" + pf::PercentEncodeValue(videoPage);
}

bool ReadsAsLocalPath(std::string_view text) {
    return !text.empty() &&
           (text.front() == '/' || text.front() == '~' || StartsWithNoCase(text, "file:"));
}

std::string PageAddressFor(std::string_view address) {
    const std::string_view trimmed = pf::Trim(address, " \t\r\n");
    const std::string scheme = SchemeOf(trimmed);
    // Web addresses are returned trimmed but otherwise unchanged; "blob" is not among these
    // schemes, so a blob address given by the user becomes about:blank.
    if (scheme == "http" || scheme == "https" || scheme == "about") {
        return std::string(trimmed);
    }
    // A host name, perhaps with a port and a path, typed without its scheme.
    const std::string_view host = trimmed.substr(0, trimmed.find_first_of("/?#"));
    // The host part runs to the first '/', '?' or '#'. It must contain a dot, must not start with
    // one, and may hold only letters, digits, '.', '-', ':' or non-ASCII bytes.
    const bool hostLike =
        !host.empty() && host.find('.') != std::string_view::npos && host.front() != '.' &&
        std::all_of(host.begin(), host.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return std::isalnum(u) || c == '.' || c == '-' || c == ':' || u >= 0x80;
        });
    if (hostLike && trimmed.find_first_of(" \t") == std::string_view::npos &&
        (scheme.empty() || host.find(':') != std::string_view::npos)) {
        return "http://" + std::string(trimmed);
    }
    return "about:blank";
}

NavigationDecision DecideBeforeNavigate(std::string_view url, std::string_view currentSite,
                                        const SiteAddresses& sites, bool& magnetToggle) {
    if (!Contains(url, kMagnetPrefix)) {
        const std::string detail = sites.DetailPrefix();
        // A detail link plays what follows the prefix: ".../magnet/detail/hash/abc" plays "abc".
        if (const std::size_t at = url.find(detail); at != std::string_view::npos) {
            return Play(std::string(url.substr(at + detail.size())));
        }
        if (!IsWebScheme(url)) {
            return {NavigationDecision::Action::kCancel, {}};
        }
        return {NavigationDecision::Action::kProceed, {}};
    }
    // With the toggle false, the first magnet is cancelled and the toggle set; the second is
    // played and the toggle cleared.
    if (Contains(currentSite, sites.alternatingKeyword)) {
        if (!magnetToggle) {
            magnetToggle = true;
            return {NavigationDecision::Action::kCancel, {}};
        }
        magnetToggle = false;
    }
    return Play(std::string(url));
}

NewWindowDecision DecideNewWindow(std::string_view url, std::string_view currentSite,
                                  const SiteAddresses& sites) {
    using Action = NewWindowDecision::Action;
    // Checked before the magnet test, so a cloud-play address that also contains a magnet link
    // gets the cloud-play result.
    if (Contains(url, sites.CloudPlayPage())) {
        const std::size_t marker = url.find(kCloudPlayMarker);
        if (marker != std::string_view::npos) {
            const std::string_view hash =
                url.substr(marker + kCloudPlayMarker.size()).substr(0, kHashLength);
            if (IsHexHash(hash)) {
                return {Action::kPlay, std::string(kMagnetPrefix) + std::string(hash)};
            }
        }
        // A cloud-play address without a whole hash names nothing to play.
        return {Action::kSuppress, {}};
    }
    if (const std::size_t at = url.find(kMagnetPrefix); at != std::string_view::npos) {
        // The prefix and the 40 characters of the hash, wherever the link
        // starts in the address.
        const std::string magnet(url.substr(at, kMagnetPrefix.size() + kHashLength));
        return {Action::kPlay, magnet};
    }
    if (!IsHttp(url)) {
        return {Action::kSuppress, {}};
    }
    // The in-place sites are tested before the subtitle site, so an address matching both opens in
    // place.
    if (Contains(url, currentSite) || Contains(url, sites.DetailSearchPage()) ||
        Contains(url, sites.homeSite)) {
        return {Action::kOpenInPlace, std::string(url)};
    }
    if (Contains(url, sites.subtitleSite)) {
        return {Action::kOpenOutside, std::string(url)};
    }
    return {Action::kSuppress, {}};
}

}  // namespace zunvo::mainwnd

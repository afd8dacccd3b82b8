#pragma once

#include <string>
#include <string_view>

namespace zunvo::mainwnd {

// The external sites the film-library and own-sites pages know. Each is a
// deployment value: a scheme and a host ("http://www.example.net"), never a
// trailing slash, so a fixed path can follow. The keyword is a text looked for
// in the current site address.
struct SiteAddresses {
    std::string homeSite;            // the default home site; its "/film-download/" is btnBT0
    std::string torrentSearchSite;   // btnBTDB: its root
    std::string torrentSite;         // btnWuyou: its root
    std::string tvSite;              // btnDianshi: its "/live/sohu/"
    std::string parserSite;          // souso: its "/webcloud/?v=" + the typed address
    std::string detailSite;          // "/magnet/detail/hash/" links and the "/search/" page
    std::string cloudPlaySite;       // "/nplay.html" cloud-play pop-ups
    std::string subtitleSite;        // pop-ups allowed to open outside the client
    std::string alternatingKeyword;  // the site that fires every magnet click twice

    // The compiled-in addresses, each host replaceable through the
    // deployment's ZUNVO_SITE_<KEY>_HOST (FILMSITE, BTDB, WUYOU, TV, PARSER,
    // DETAIL, CLOUDPLAY, SUBTITLE; ALTERNATING for the keyword).
    static SiteAddresses FromDeployment();

    std::string FilmDownloadPage() const { return homeSite + "/film-download/"; }
    std::string TorrentSearchPage() const { return torrentSearchSite + "/"; }
    std::string TorrentPage() const { return torrentSite + "/"; }
    std::string TvPage() const { return tvSite + "/live/sohu/"; }
    // The parser page for a video page address typed by the user. The address
    // is appended as it stands, except the bytes that cannot stand in a query
    // value unescaped (platform::PercentEncodeValue).
    std::string ParserPage(std::string_view videoPage) const;
    std::string DetailPrefix() const { return detailSite + "/magnet/detail/hash/"; }
    std::string DetailSearchPage() const { return detailSite + "/search/"; }
    std::string CloudPlayPage() const { return cloudPlaySite + "/nplay.html"; }
};

inline constexpr std::string_view kMagnetPrefix = "magnet:?xt=urn:btih:";
// What follows this in a cloud-play address is the torrent's hash.
inline constexpr std::string_view kCloudPlayMarker = "url=bt%3A%2F%2F";

// What the film-library browser does with a navigation it is about to follow.
struct NavigationDecision {
    enum class Action {
        kProceed,  // follow it
        kPlay,     // hand `text` to the player (WM_COPYDATA) and stay on the page
        kCancel,   // drop it silently
    };
    Action action = Action::kProceed;
    std::string text;

    friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// What it does with a page's request for a new window.
struct NewWindowDecision {
    enum class Action {
        kPlay,         // hand `text` to the player; no window
        kOpenInPlace,  // load `text` in the same browser (UM_NAVIGATE); no window
        kOpenOutside,  // let it open, outside the client (the user's browser)
        kSuppress,     // no window at all
    };
    Action action = Action::kSuppress;
    std::string text;

    friend bool operator==(const NewWindowDecision&, const NewWindowDecision&) = default;
};

// BeforeNavigate2. A magnet link or a detail-site link is played instead of
// followed. On the alternating site every second magnet is dropped: the
// toggle, kept by the caller for the whole process and set at first, is
// flipped here. Besides the web's own schemes (http, https, about, blob)
// nothing is followed: a page never opens a local file, a data: document, a
// javascript: address or another program through an unknown scheme. Nothing
// that would be read as a local path is ever handed to the player.
NavigationDecision DecideBeforeNavigate(std::string_view url, std::string_view currentSite,
                                        const SiteAddresses& sites, bool& magnetToggle);

// NewWindow3: a cloud-play page plays its torrent, a magnet plays its prefix
// and 40-character hash, a pop-up of the current site, the home site or the
// detail site's search opens in place, the subtitle site opens outside, and
// everything else is suppressed. An empty current site address matches
// nothing.
NewWindowDecision DecideNewWindow(std::string_view url, std::string_view currentSite,
                                  const SiteAddresses& sites);

// The address the browser loads for one given by the user (a bookmark, the
// home page setting, a site button): web addresses as they are; a bare host
// name such as "www.example.net/x" as an http address; anything else (empty
// text, a local file, a script, another program's scheme, words) as the empty
// page "about:blank".
std::string PageAddressFor(std::string_view address);

// True for text the player would take as a local file: an absolute or
// home-relative path, or a file: URL.
bool ReadsAsLocalPath(std::string_view text);

}  // namespace zunvo::mainwnd

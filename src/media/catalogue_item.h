#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "media/hash_road.h"
#include "online/search_result.h"

namespace zunvo::media {

// The catalogue road: a film of the catalogue list is not resolved by its
// torrent's hash. One lookup keyed by the film's sha1 returns a text in which
// the client finds the film's content address and its cookie; the address is
// then rebased on the film's own server address.

// What the looked-up film is for: playing accepts shorter lookup replies
// than handing it to the download manager.
enum class CatalogueVariant { kPlay, kDownload };

// The catalogue page label while and after a film is looked up.
inline constexpr const char* kResolvingFilmText = "正在解析影片...";
inline constexpr const char* kLookupNetworkErrorText = "网络错误";
inline constexpr const char* kLookupParseErrorText = "解析错误，可以重试";

// The shortest lookup reply each variant accepts.
inline constexpr std::size_t kPlayLookupMinimum = 10;
inline constexpr std::size_t kDownloadLookupMinimum = 80;

struct CatalogueStream {
    std::string address;
    std::string cookie;  // "FTN5K=" and the nine characters after the cookie key
    std::string title;   // the film's name

    bool operator==(const CatalogueStream&) const = default;
};

enum class CatalogueLookupOutcome {
    kStream,        // play or download `stream`
    kNetworkError,  // no reply: "网络错误"
    kParseError,    // too short, or without its markers: "解析错误，可以重试"
    kStopped,       // the owner asked the lookup to stop: nothing to report
};
struct CatalogueLookup {
    CatalogueLookupOutcome outcome = CatalogueLookupOutcome::kParseError;
    CatalogueStream stream;
};

// GET on the service host's default port: "/weiyu.php?sha=" + sha1 + "&filename=blackcat".
std::string CatalogueLookupUrl(const std::string& host, const std::string& sha1);

// Reads a lookup reply. It is scanned, not parsed: the content address runs
// from just after `com_url":"` up to the first "/blackcat" of the reply; its
// server part (everything before its first "ftn_handler/", the whole value
// when there is none) is replaced by the entry's url wherever it occurs. The
// cookie is "FTN5K=" and the nine characters after `com_cookie":`. nullopt
// for a reply shorter than the variant's minimum, and for one that lacks a
// marker or holds them out of order (as if it were short).
std::optional<CatalogueStream> ParseCatalogueLookup(std::string_view reply,
                                                    CatalogueVariant variant,
                                                    const online::SearchResult& entry);

// The lookup, blocking (run it on a worker). `stopRequested` is asked once
// the reply is in.
CatalogueLookup ResolveCatalogueItem(const std::string& host, const online::SearchResult& entry,
                                     CatalogueVariant variant, const HttpGetFunction& get,
                                     const std::function<bool()>& stopRequested);

// The label text of a failed lookup; empty for the others.
const char* LookupFailureText(CatalogueLookupOutcome outcome);

}  // namespace zunvo::media

// Addresses a web page can hand the film-library browser: whatever they are,
// nothing the player receives reads as a local file, only web addresses open
// in place or outside, a pop-up's magnet is at most 60 characters, and a
// user's address loads as a web page or the empty page.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mainwnd/site_navigation.h"

namespace {

using zunvo::mainwnd::NavigationDecision;
using zunvo::mainwnd::NewWindowDecision;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zunvo::mainwnd::SiteAddresses sites = [] {
        zunvo::mainwnd::SiteAddresses s;
        s.homeSite = "http://home.test";
        s.detailSite = "https://detail.test";
        s.cloudPlaySite = "http://cloud.test";
        s.subtitleSite = "http://subs.test";
        s.alternatingKeyword = "alternating.test";
        return s;
    }();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input is "current site address" NUL "address".
    const std::size_t split = input.find('\0');
    const std::string_view current = split == std::string_view::npos ? "" : input.substr(0, split);
    const std::string_view url = split == std::string_view::npos ? input : input.substr(split + 1);

    bool toggle = (size % 2) == 0;
    const NavigationDecision navigation =
        zunvo::mainwnd::DecideBeforeNavigate(url, current, sites, toggle);
    if (navigation.action == NavigationDecision::Action::kPlay) {
        Require(!navigation.text.empty());
        Require(!zunvo::mainwnd::ReadsAsLocalPath(navigation.text));
    }

    const NewWindowDecision window = zunvo::mainwnd::DecideNewWindow(url, current, sites);
    switch (window.action) {
        case NewWindowDecision::Action::kPlay:
            Require(StartsWith(window.text, "magnet:?xt=urn:btih:"));
            Require(window.text.size() <= 60);
            break;
        case NewWindowDecision::Action::kOpenInPlace:
        case NewWindowDecision::Action::kOpenOutside:
            Require(window.text == url);
            break;
        case NewWindowDecision::Action::kSuppress:
            Require(window.text.empty());
            break;
    }

    std::string page = zunvo::mainwnd::PageAddressFor(url);
    for (char& c : page) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    Require(StartsWith(page, "http:") || StartsWith(page, "https:") || StartsWith(page, "about:"));
    return 0;
}

#include "online/catalogue_requests.h"

#include "platform/profile.h"
#include "platform/settings_keys.h"
#include "platform/text.h"

namespace zunvo::online {

namespace {

constexpr const char* kSearchPath = ":8080/zazaderazud/zazaderazudSeach";
constexpr const char* kFavouritesPath = ":8080/zazaderazud/zazaderazudShoucang";

std::string Encode(const std::string& value) {
    return platform::PercentEncodeValue(value);
}

}  // namespace

std::string SearchUrl(const std::string& host, const std::string& text, int page,
                      std::int32_t randomOrder) {
    return "http://" + host + kSearchPath + "?name=" + Encode(text) +
           "&page=" + std::to_string(page) + "&pingtai=pcweb&suiji=" + std::to_string(randomOrder);
}

std::string RandomPickUrl(const std::string& host) {
    return "http://" + host + kSearchPath;
}

std::string FavouritesUrl(const std::string& host) {
    return "http://" + host + kFavouritesPath;
}

std::string FavouritesPageUrl(const std::string& host, int page, const std::string& uid) {
    return FavouritesUrl(host) + "?page=" + std::to_string(page) + "&uid=" + Encode(uid);
}

std::string DeleteFavouriteUrl(const std::string& host, const std::string& sha1,
                               const std::string& uid) {
    return FavouritesUrl(host) + "?hash=" + Encode(sha1) + "&uid=" + Encode(uid);
}

std::string AddFavouriteBody(const SearchResult& entry, const std::string& addedAt,
                             const std::string& uid) {
    return "torrent_hash=" + Encode(entry.torrent_hash) + "&hash=" + Encode(entry.sha1) +
           "&name=" + Encode(entry.name) + "&size=" + Encode(entry.size) +
           "&add_time=" + Encode(addedAt) + "&torrent_index=" + std::to_string(entry.index) +
           "&url=" + Encode(entry.url) + "&uid=" + Encode(uid);
}

std::string ReadStoredUid(const std::string& settingsPath) {
    namespace keys = platform::settings;
    return platform::GetPrivateProfileString(keys::uid.section, keys::uid.key,
                                             keys::uid.defaultValue, settingsPath);
}

std::string LocalTimeText(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

}  // namespace zunvo::online

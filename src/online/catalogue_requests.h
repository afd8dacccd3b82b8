#pragma once

#include <ctime>
#include <string>

#include "online/search_result.h"

namespace zunvo::online {

// The catalogue's requests to the web service, built as the service expects
// them. Values are sent as they are, except the bytes a URL or form cannot
// carry unescaped (platform::PercentEncodeValue).

// The fixed form of a random pick: the client's access code and version.
inline constexpr const char* kRandomPickBody = "code=5082614&version_name=2.3.0&version_code=18";

// GET: one page of the films whose name holds `text`.
std::string SearchUrl(const std::string& host, const std::string& text, int page,
                      std::int32_t randomOrder);
// POST kRandomPickBody: a random selection.
std::string RandomPickUrl(const std::string& host);
// The favourites resource: POST adds.
std::string FavouritesUrl(const std::string& host);
// GET: one page of the account's favourites.
std::string FavouritesPageUrl(const std::string& host, int page, const std::string& uid);
// DELETE: the favourite with this key.
std::string DeleteFavouriteUrl(const std::string& host, const std::string& sha1,
                               const std::string& uid);
// The form that adds `entry` to the favourites, its fields in the order the
// service has always received them; `addedAt` is the time of adding.
std::string AddFavouriteBody(const SearchResult& entry, const std::string& addedAt,
                             const std::string& uid);

// The account id of the stored login (section "User" of config.ini), read
// now; empty when there is none. Reads the disk: call it off the UI thread.
std::string ReadStoredUid(const std::string& settingsPath);

// A moment in local time as "%Y-%m-%d %H:%M:%S".
std::string LocalTimeText(std::time_t when);

}  // namespace zunvo::online

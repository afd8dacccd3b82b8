#pragma once

namespace zunvo::platform {

// One key of config.ini: its section, name and the default a reader uses when
// it is missing. There is no settings object: readers go to the file with
// these at the moment of use.
struct StringSetting {
    const char* section;
    const char* key;
    const char* defaultValue;
};
struct IntSetting {
    const char* section;
    const char* key;
    int defaultValue;
};

namespace settings {
// The built-in home address of the film-library page.
inline constexpr const char kDefaultHomeUrl[] = "http://www.zunvo-films.net/film-download/";

inline constexpr StringSetting HomeUrl{"Config", "HomeUrl", kDefaultHomeUrl};
// The settings window shows the folder without the trailing slash, the download
// manager uses it with one; the platform paths give both forms.
inline constexpr StringSetting DownUrl{"Config", "DownUrl", nullptr};
inline constexpr IntSetting bColse{"Config", "bColse", 0};
inline constexpr IntSetting bBaoliu{"Config", "bBaoliu", 1};
inline constexpr IntSetting bGuanlian{"Config", "bGuanlian", 0};
inline constexpr IntSetting Volume{"Config", "Volume", 80};
inline constexpr StringSetting username{"User", "username", ""};
inline constexpr StringSetting pwd{"User", "pwd", ""};
inline constexpr StringSetting uid{"User", "uid", ""};
inline constexpr IntSetting VERSION{"Version", "VERSION", 1};
inline constexpr StringSetting VERSION_NAME{"Version", "VERSION_NAME", ""};

// What the client writes into "Version" at every start.
inline constexpr int kRunningVersion = 30;
inline constexpr const char kRunningVersionName[] = "2.7.1";
}  // namespace settings

}  // namespace zunvo::platform

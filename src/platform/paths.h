#pragma once

#include <string>

namespace zunvo::platform {

// The program folder: where the executables, engine modules, the template
// database and sounds live (the folder of /proc/self/exe; ZUNVO_PROGRAM_DIR
// overrides it for tests and tools run from another folder).
std::string ProgramFolder();
// Full path of a file in the program folder.
std::string ProgramFile(const std::string& name);

// $XDG_DATA_HOME/zazaderazud (default ~/.local/share/zazaderazud): config.ini,
// the history database and the cookie jar.
std::string DataFolder();
std::string SettingsPath();  // DataFolder() + "/config.ini"
std::string DatabasePath();  // DataFolder() + "/zazaderazud.db"
std::string CookiePath();    // DataFolder() + "/cookie"

// $XDG_DOWNLOAD_DIR/zazadErazudDown (the variable, else the download folder
// recorded in $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Downloads),
// with or without the trailing slash.
std::string DownloadFolder(bool trailingSlash);

// The updater's folder: $ZUNVO_COMMON_APPDATA or /var/lib, falling back to
// $XDG_STATE_HOME (default ~/.local/state) when that is not writable, plus
// "/zazaderazud". Created when missing.
std::string CommonAppDataFolder();

// Creates the folder and its parents when missing; false when it cannot.
bool EnsureFolder(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace zunvo::platform

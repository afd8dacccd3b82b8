#pragma once

#include <string>

namespace zunvo::platform {

// File name of the desktop entry that makes the program the handler of
// magnet links and .torrent files.
inline constexpr char kMagnetDesktopEntry[] = "zazaderazud-magnet.desktop";
// File name of the desktop entry an installation puts in
// <prefix>/share/applications.
inline constexpr char kInstalledDesktopEntry[] = "zunvo.desktop";

// $XDG_DATA_HOME/applications/<kMagnetDesktopEntry>.
std::string MagnetDesktopEntryPath();
// $XDG_CONFIG_HOME/mimeapps.list.
std::string MimeAppsListPath();

// The installed desktop entry that runs `exePath` (found in XDG_DATA_HOME,
// then XDG_DATA_DIRS, as "applications/zunvo.desktop"), or "" when no
// installation runs this very program.
std::string InstalledDesktopEntryFor(const std::string& exePath);

// Makes `exePath` the user's handler of magnet: links and sets it as the
// default for x-scheme-handler/magnet in mimeapps.list, keeping every other
// line there. When an installed desktop entry runs `exePath`, that entry is
// made the default and no second one is written (one left from before is
// removed); otherwise our own entry is written (Exec=<exe> %u, MimeType
// x-scheme-handler/magnet and application/x-bittorrent).
// 1 when all was written, 0 when a step failed (what was written before
// stays).
int RegisterMagnetProtocol(const std::string& exePath);
// Undoes both: our entry and the installed one leave the magnet default
// (others listed stay) and our own desktop entry is deleted (an installed
// one stays: it belongs to the installation). 1 on success (also when nothing was
// registered), 0 when a step failed.
int RemoveMagnetProtocol();

// The Exec value that runs `exePath` with the link as its one argument,
// quoted and escaped as desktop entries require. Empty when the path cannot
// stand in a desktop entry (a line break).
std::string DesktopExecLine(const std::string& exePath);

}  // namespace zunvo::platform

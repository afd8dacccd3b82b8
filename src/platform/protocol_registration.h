#pragma once

#include <string>

namespace zunvo::platform {

// File name of the desktop entry that makes the program the handler of
// magnet links and .torrent files.
inline constexpr char kMagnetDesktopEntry[] = "zazaderazud-magnet.desktop";

// $XDG_DATA_HOME/applications/<kMagnetDesktopEntry>.
std::string MagnetDesktopEntryPath();
// $XDG_CONFIG_HOME/mimeapps.list.
std::string MimeAppsListPath();

// Makes `exePath` the user's handler of magnet: links: writes the desktop
// entry (Exec=<exe> %u, MimeType x-scheme-handler/magnet and
// application/x-bittorrent) and sets it as the default for
// x-scheme-handler/magnet in mimeapps.list, keeping every other line there.
// 1 when both were written, 0 when a step failed (what was written before
// stays).
int RegisterMagnetProtocol(const std::string& exePath);
// Undoes both: our entry leaves the magnet default (others listed stay) and
// the desktop entry is deleted. 1 on success (also when nothing was
// registered), 0 when a step failed.
int RemoveMagnetProtocol();

// The Exec value that runs `exePath` with the link as its one argument,
// quoted and escaped as desktop entries require. Empty when the path cannot
// stand in a desktop entry (a line break).
std::string DesktopExecLine(const std::string& exePath);

}  // namespace zunvo::platform

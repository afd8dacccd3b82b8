#include "platform/protocol_registration.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace zunvo::platform {

namespace {

constexpr char kDefaultsSection[] = "Default Applications";
constexpr char kMagnetMime[] = "x-scheme-handler/magnet";

std::string XdgFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/" + belowHome;
}

std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> items;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(';', begin), list.size());
        if (end > begin) {
            items.emplace_back(list.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return items;
}

std::string JoinList(const std::vector<std::string>& items) {
    std::string list;
    for (const auto& item : items) {
        list += item + ";";
    }
    return list;
}

// The current default list of the magnet scheme, if any.
std::optional<std::string> MagnetDefaults() {
    // A marker no real list holds tells "missing" from "empty".
    const std::string missing = "\x01";
    const std::string value = GetPrivateProfileString(kDefaultsSection, kMagnetMime, missing,
                                                      MimeAppsListPath(), 1 << 16);
    if (value == missing) {
        return std::nullopt;
    }
    return value;
}

bool NeedsQuoting(std::string_view argument) {
    return argument.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// The program an Exec line runs: its first argument, unquoted and
// unescaped as desktop entries write it.
std::string ExecProgram(std::string_view exec) {
    // First the string-value escaping, then the argument quoting.
    std::string line;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            ++i;
            line += exec[i] == 's' ? ' ' : exec[i];
        } else {
            line += exec[i];
        }
    }
    std::string program;
    if (!line.empty() && line[0] == '"') {
        for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
            }
            program += line[i];
        }
        return program;
    }
    return line.substr(0, line.find(' '));
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

// The Exec line of a desktop entry's main group, when it offers magnet links.
std::optional<std::string> MagnetExecOf(const std::string& entryPath) {
    std::ifstream in(entryPath);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::string exec;
    bool inMain = false;
    bool magnet = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) {
            continue;
        }
        if (line.rfind("Exec=", 0) == 0) {
            exec = line.substr(5);
        } else if (line.rfind("MimeType=", 0) == 0) {
            for (const auto& type : SplitList(line.substr(9))) {
                magnet = magnet || type == kMagnetMime;
            }
        }
    }
    if (!magnet || exec.empty()) {
        return std::nullopt;
    }
    return exec;
}

// Sets `first` at the head of the magnet default list, dropping our other
// entry's name; handlers already listed stay behind it as fallbacks.
bool MakeMagnetDefault(const std::string& first, const std::string& dropped) {
    const std::string listPath = MimeAppsListPath();
    if (!EnsureFolder(listPath.substr(0, listPath.rfind('/')))) {
        return false;
    }
    std::vector<std::string> defaults{first};
    if (const auto existing = MagnetDefaults()) {
        for (auto& item : SplitList(*existing)) {
            if (item != first && item != dropped) {
                defaults.push_back(item);
            }
        }
    }
    return WritePrivateProfileString(kDefaultsSection, kMagnetMime, JoinList(defaults), listPath);
}

}  // namespace

std::string InstalledDesktopEntryFor(const std::string& exePath) {
    std::vector<std::string> folders{XdgFolder("XDG_DATA_HOME", ".local/share")};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && dirs[0] ? dirs : "/usr/local/share/:/usr/share/";
    std::replace(list.begin(), list.end(), ':', ';');
    for (auto& folder : SplitList(list)) {
        folders.push_back(folder);
    }
    for (const auto& folder : folders) {
        const std::string entry = folder + "/applications/" + kInstalledDesktopEntry;
        if (const auto exec = MagnetExecOf(entry)) {
            // The first entry of that name hides the later ones.
            return SameFile(ExecProgram(*exec), exePath) ? entry : std::string();
        }
    }
    return {};
}

std::string MagnetDesktopEntryPath() {
    return XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications/" + kMagnetDesktopEntry;
}

std::string MimeAppsListPath() {
    return XdgFolder("XDG_CONFIG_HOME", ".config") + "/mimeapps.list";
}

std::string DesktopExecLine(const std::string& exePath) {
    if (exePath.empty() || exePath.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    // First the argument quoting of the Exec key, then the escaping every
    // string value of a desktop entry gets (so a backslash doubles twice).
    std::string argument;
    if (NeedsQuoting(exePath)) {
        argument = "\"";
        for (const char c : exePath) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                argument += '\\';
            }
            argument += c;
        }
        argument += "\"";
    } else {
        argument = exePath;
    }
    std::string line;
    for (const char c : argument) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '%') {
            line += "%%";
        } else {
            line += c;
        }
    }
    return line + " %u";
}

int RegisterMagnetProtocol(const std::string& exePath) {
    const std::string exec = DesktopExecLine(exePath);
    if (exec.empty()) {
        return 0;
    }
    const std::string entryPath = MagnetDesktopEntryPath();
    if (!InstalledDesktopEntryFor(exePath).empty()) {
        // The installation's entry already handles links: two entries for
        // one program would only compete in the desktop's menus.
        if (!MakeMagnetDefault(kInstalledDesktopEntry, kMagnetDesktopEntry)) {
            return 0;
        }
        return unlink(entryPath.c_str()) == 0 || !FileExists(entryPath) ? 1 : 0;
    }
    if (!EnsureFolder(entryPath.substr(0, entryPath.rfind('/')))) {
        return 0;
    }
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=zunvo影音\n"
        "Comment=Play magnet links and torrent files\n"
        "Exec=" +
        exec +
        "\n"
        "MimeType=x-scheme-handler/magnet;application/x-bittorrent;\n"
        "Terminal=false\n"
        "NoDisplay=true\n";
    if (!WriteFileAtomically(entryPath, entry)) {
        return 0;
    }
    return MakeMagnetDefault(kMagnetDesktopEntry, std::string()) ? 1 : 0;
}

int RemoveMagnetProtocol() {
    int result = 1;
    if (const auto existing = MagnetDefaults()) {
        std::vector<std::string> others;
        for (auto& item : SplitList(*existing)) {
            if (item != kMagnetDesktopEntry && item != kInstalledDesktopEntry) {
                others.push_back(item);
            }
        }
        std::optional<std::string> value;
        if (!others.empty()) {
            value = JoinList(others);
        }
        if (!WritePrivateProfileString(kDefaultsSection, kMagnetMime, value, MimeAppsListPath())) {
            result = 0;
        }
    }
    const std::string entryPath = MagnetDesktopEntryPath();
    if (unlink(entryPath.c_str()) != 0 && FileExists(entryPath)) {
        result = 0;
    }
    return result;
}

}  // namespace zunvo::platform

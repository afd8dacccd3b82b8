#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zunvo::platform {
namespace fs = std::filesystem;

namespace {
const char kDataFolderName[] = "zazaderazud";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string Home() {
    std::string home = Env("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below HOME.
std::string XdgFolder(const char* variable, const char* defaultBelowHome) {
    std::string value = Env(variable);
    if (!value.empty() && value.front() == '/') {
        return value;
    }
    return Home() + "/" + defaultBelowHome;
}

// The user's download folder as the desktop records it in user-dirs.dirs
// (localised names such as "$HOME/下载"); empty when not recorded.
std::string UserDirsDownloadFolder() {
    std::ifstream in(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string prefix = "XDG_DOWNLOAD_DIR=";
        if (line.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.compare(0, 5, "$HOME") == 0) {
            value = Home() + value.substr(5);
        }
        // "$HOME/" alone means the home folder: no download folder set.
        while (value.size() > 1 && value.back() == '/') {
            value.pop_back();
        }
        if (value.empty() || value.front() != '/' || value == Home()) {
            return {};
        }
        return value;
    }
    return {};
}

bool IsWritableFolder(const std::string& path) {
    return EnsureFolder(path) && access(path.c_str(), W_OK | X_OK) == 0;
}
}  // namespace

std::string ProgramFolder() {
    std::string overridden = Env("ZUNVO_PROGRAM_DIR");
    if (!overridden.empty()) {
        return overridden;
    }
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

std::string ProgramFile(const std::string& name) {
    return ProgramFolder() + "/" + name;
}

std::string DataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share") + "/" + kDataFolderName;
}
std::string SettingsPath() {
    return DataFolder() + "/config.ini";
}
std::string DatabasePath() {
    return DataFolder() + "/zazaderazud.db";
}
std::string CookiePath() {
    return DataFolder() + "/cookie";
}

std::string DownloadFolder(bool trailingSlash) {
    std::string base = Env("XDG_DOWNLOAD_DIR");
    if (base.empty() || base.front() != '/') {
        base = UserDirsDownloadFolder();
    }
    if (base.empty()) {
        base = Home() + "/Downloads";
    }
    std::string folder = base + "/zazadErazudDown";
    return trailingSlash ? folder + "/" : folder;
}

std::string CommonAppDataFolder() {
    std::string base = Env("ZUNVO_COMMON_APPDATA");
    if (base.empty()) {
        base = "/var/lib";
    }
    std::string folder = base + "/" + kDataFolderName;
    if (!IsWritableFolder(folder)) {
        folder = XdgFolder("XDG_STATE_HOME", ".local/state") + "/" + kDataFolderName;
        EnsureFolder(folder);
    }
    return folder;
}

bool EnsureFolder(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    return fs::is_directory(path, error);
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace zunvo::platform

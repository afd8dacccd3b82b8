#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

std::string ProgramFile(const std::string& name) { return ProgramFolder() + "/" + name; }

std::string DataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share") + "/" + kDataFolderName; }
std::string SettingsPath() { return DataFolder() + "/config.ini"; }
std::string DatabasePath() { return DataFolder() + "/zazaderazud.db"; }
std::string CookiePath() { return DataFolder() + "/cookie"; }

std::string DownloadFolder(bool trailingSlash) {
    std::string folder = XdgFolder("XDG_DOWNLOAD_DIR", "Downloads") + "/zazadErazudDown";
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

#include "platform/settings.h"

#include "platform/paths.h"
#include "platform/profile.h"

namespace zunvo::platform {

namespace {
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
}  // namespace

std::string ReadSetting(const StringSetting& setting, const std::string& path) {
    const std::string fallback =
        setting.defaultValue ? std::string(setting.defaultValue) : DownloadFolder(false);
    return GetPrivateProfileString(setting.section, setting.key, fallback, path);
}

std::string ReadSetting(const StringSetting& setting) {
    return ReadSetting(setting, SettingsPath());
}

int ReadSetting(const IntSetting& setting, const std::string& path) {
    return GetPrivateProfileInt(setting.section, setting.key, setting.defaultValue, path);
}

int ReadSetting(const IntSetting& setting) {
    return ReadSetting(setting, SettingsPath());
}

bool WriteSetting(const StringSetting& setting, std::string_view value, const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!folder.empty()) {
        EnsureFolder(folder);
    }
    return WritePrivateProfileString(setting.section, setting.key, std::string(value), path);
}

bool WriteSetting(const StringSetting& setting, std::string_view value) {
    return WriteSetting(setting, value, SettingsPath());
}

bool WriteSetting(const IntSetting& setting, int value, const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!folder.empty()) {
        EnsureFolder(folder);
    }
    return WritePrivateProfileString(setting.section, setting.key, std::to_string(value), path);
}

bool WriteSetting(const IntSetting& setting, int value) {
    return WriteSetting(setting, value, SettingsPath());
}

}  // namespace zunvo::platform

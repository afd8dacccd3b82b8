#pragma once

#include <string>
#include <string_view>

#include "platform/settings_keys.h"

namespace zunvo::platform {

// One key of config.ini read or written at the moment of use, with the
// defaults of settings_keys.h. `path` is the client's settings file unless a
// caller (the updater) keeps its own.
//
// A string setting without a fixed default (DownUrl) reads as the download
// folder without the trailing slash; callers that need the slash add it.
std::string ReadSetting(const StringSetting& setting, const std::string& path);
std::string ReadSetting(const StringSetting& setting);
int ReadSetting(const IntSetting& setting, const std::string& path);
int ReadSetting(const IntSetting& setting);

// Writes the value, creating the data folder, the file and the section when
// missing. False when the write failed; the old value then stays.
bool WriteSetting(const StringSetting& setting, std::string_view value, const std::string& path);
bool WriteSetting(const StringSetting& setting, std::string_view value);
// Integers are written as decimal text.
bool WriteSetting(const IntSetting& setting, int value, const std::string& path);
bool WriteSetting(const IntSetting& setting, int value);

}  // namespace zunvo::platform

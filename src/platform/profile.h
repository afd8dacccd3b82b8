#pragma once

#include <optional>
#include <string>

namespace zunvo::platform {

// config.ini access with the private-profile semantics the program relies on:
// section and key names compared without regard to case, the default when
// the file, section or key is missing, a read buffer of `bufferSize` bytes
// giving at most bufferSize - 1 bytes cut at a whole UTF-8 character. Every
// call goes to the file; there is no cache.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path,
                                    std::size_t bufferSize = 512);

// Optional sign and leading digits; a value with no leading digits reads 0;
// the default when the key is missing.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);

// Creates the file and the section when missing, replaces the key in place,
// keeps every other line, comment and their order. A null value deletes the
// key. The file is replaced atomically (temporary file, then rename), so a
// crash never leaves a half-written file. False when the write failed.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& path);

// UTF-16 variants: the path and names are converted to UTF-8, the result back.
std::u16string GetPrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& defaultValue,
                                        const std::u16string& path, std::size_t bufferSize = 512);
bool WritePrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                                const std::optional<std::u16string>& value,
                                const std::u16string& path);

}  // namespace zunvo::platform

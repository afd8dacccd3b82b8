// config.ini reader and writer on arbitrary files. Input: a first line with
// the section, a second with the key, then the file's bytes. Beyond not
// crashing, a successful write must read back as written and must leave
// every other key as it read before.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/profile.h"
#include "platform/settings_keys.h"
#include "platform/text.h"

namespace {

using namespace zunvo::platform;

// Made once per process with mkstemp, so every input reuses one file; the descriptor is closed at
// once because each input is written through a fresh ofstream.
const std::string& TempPath() {
    static const std::string path = [] {
        std::string pattern = "/tmp/zunvo-ini-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
        }
        return pattern;
    }();
    return path;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Takes the text up to the first newline and drops that line and its newline from input; with no
// newline the whole rest is the line, so "Config" alone leaves input empty.
std::string_view NextLine(std::string_view& input) {
    const std::size_t newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string section(NextLine(input));
    const std::string key(NextLine(input));
    const std::string& path = TempPath();
    // What follows the two lines is written as the whole file, replacing what the last input left
    // there.
    WriteFile(path, input);

    // Every key of the program, read the ways the program reads them.
    const StringSetting strings[] = {settings::HomeUrl, settings::username, settings::pwd,
                                     settings::uid, settings::VERSION_NAME};
    for (const auto& s : strings) {
        const std::string value = GetPrivateProfileString(s.section, s.key, "", path);
        // Read without a size, a string setting must come back at most 511 bytes long, whatever
        // the file holds.
        if (value.size() > 511) {
            std::abort();
        }
    }
    const IntSetting ints[] = {settings::bColse, settings::bBaoliu, settings::bGuanlian,
                               settings::Volume, settings::VERSION};
    for (const auto& s : ints) {
        GetPrivateProfileInt(s.section, s.key, s.defaultValue, path);
    }
    GetPrivateProfileStringW(u"Config", u"DownUrl", u"", Utf8ToUtf16(path));
    // The \x01 default tells a missing key from an empty one, and the 1 << 20 size lets a long
    // value compare whole.
    const std::string otherBefore =
        GetPrivateProfileString("Config", "HomeUrl", "\x01", path, 1 << 20);

    // Section and key match trimmed of spaces and tabs and without regard to case, so " config "
    // and "HOMEURL" count as that key; the write is then meant to change it and the unchanged
    // check is skipped.
    const bool sameKey =
        EqualsIgnoreCase(Trim(section), "Config") && EqualsIgnoreCase(Trim(key), "HomeUrl");
    if (WritePrivateProfileString(section, key, std::string("fuzz-value"), path)) {
        if (GetPrivateProfileString(section, key, "", path) != "fuzz-value") {
            std::abort();
        }
        if (!sameKey &&
            GetPrivateProfileString("Config", "HomeUrl", "\x01", path, 1 << 20) != otherBefore) {
            std::abort();
        }
    }
    // A write of no value must remove the key: reading it again must fall back to the \x01
    // default.
    if (WritePrivateProfileString(section, key, std::nullopt, path)) {
        if (GetPrivateProfileString(section, key, "\x01", path) != "\x01") {
            std::abort();
        }
    }
    return 0;
}

#include "media/torrent_info_hash.h"

#include <nettle/sha1.h>

#include <cstdio>
#include <memory>
#include <new>

namespace zunvo {

namespace {

// The reader's diagnostics keep the source name and line numbers they have
// always printed, so logs from older and newer clients read the same.
constexpr const char* kSourceName = "..\\lib\\torrent\\Torrent";
constexpr int kLineOpen = 36;
constexpr int kLineSeek = 44;
constexpr int kLineAlloc = 50;
constexpr int kLineRead = 56;
constexpr int kLineWrong = 462;

constexpr std::string_view kInfoKey = "4:info";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One past the end of the string starting at data[i] (a run of digits, one
// separator byte of any value, then that many bytes), or nullopt when it
// would end beyond the data.
std::optional<std::size_t> SkipString(std::string_view data, std::size_t i) {
    if (i >= data.size() || !IsDigit(data[i])) {
        return std::nullopt;
    }
    const std::size_t end = data.size();
    std::size_t length = 0;
    std::size_t j = i;
    for (; j < end && IsDigit(data[j]); ++j) {
        const std::size_t digit = static_cast<std::size_t>(data[j] - '0');
        if (length > (end - digit) / 10) {
            return std::nullopt;
        }
        length = length * 10 + digit;
    }
    if (j >= end || length > end - j - 1) {
        return std::nullopt;
    }
    return j + 1 + length;
}

// Where the value starting at data[start] ends (offset of its closing byte),
// or nullopt. Only 'd'/'l' ... 'e' nesting is counted; strings and integers
// are skipped without checking their content. Never reads outside data.
std::optional<std::size_t> FindValueEnd(std::string_view data, std::size_t start) {
    const std::size_t end = data.size();
    long long depth = 0;
    std::size_t i = start;
    while (i < end) {
        const char b = data[i];
        if (b == 'd' || b == 'l') {
            ++depth;
            ++i;
        } else if (b == 'i') {
            const std::size_t close = data.find('e', i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            i = close + 1;
        } else if (IsDigit(b)) {
            const auto stringEnd = SkipString(data, i);
            if (!stringEnd) {
                return std::nullopt;
            }
            i = *stringEnd;
        } else if (b == 'e') {
            --depth;
            if (depth == 0) {
                return i;
            }
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// One past the end of the value starting at data[i], or nullopt.
std::optional<std::size_t> SkipValue(std::string_view data, std::size_t i) {
    if (i >= data.size()) {
        return std::nullopt;
    }
    const char b = data[i];
    if (b == 'd' || b == 'l') {
        const auto close = FindValueEnd(data, i);
        return close ? std::optional<std::size_t>(*close + 1) : std::nullopt;
    }
    if (b == 'i') {
        const std::size_t close = data.find('e', i + 1);
        return close == std::string_view::npos ? std::nullopt
                                               : std::optional<std::size_t>(close + 1);
    }
    return SkipString(data, i);
}

std::string HexUpper(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t k = 0; k < count; ++k) {
        text.push_back(kDigits[bytes[k] >> 4]);
        text.push_back(kDigits[bytes[k] & 0x0f]);
    }
    return text;
}

}  // namespace

int ReadTorrentFile(const std::string& path, std::vector<char>& buffer) {
    buffer.clear();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        std::printf("%s:%d can not open file\n", kSourceName, kLineOpen);
        return -1;
    }
    const bool seeked = std::fseek(file.get(), 0, SEEK_END) == 0;
    const long length = seeked ? std::ftell(file.get()) : -1;
    if (length < 0) {
        std::printf("%s:%d fseek failed\n", kSourceName, kLineSeek);
        return -1;
    }
    try {
        buffer.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        std::printf("%s:%d malloc failed\n", kSourceName, kLineAlloc);
        return -1;
    }
    std::rewind(file.get());
    // A folder opens and seeks on Linux but cannot be read: a short read is a
    // failure, never a buffer of stale bytes.
    if (std::fread(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) {
        std::printf("%s:%d read failed\n", kSourceName, kLineRead);
        buffer.clear();
        return -1;
    }
    return 0;
}

std::optional<std::size_t> FindInfoKey(std::string_view data) {
    // Walk the keys of the top-level dictionary; the value of each key that
    // is not "info" is skipped with the same minimal walker, so "4:info"
    // inside a comment, an announce address or a file name is never taken
    // for the key.
    if (data.empty() || data[0] != 'd') {
        return std::nullopt;
    }
    std::size_t i = 1;
    while (i < data.size() && data[i] != 'e') {
        const std::size_t keyStart = i;
        const auto keyEnd = SkipString(data, i);
        if (!keyEnd) {
            return std::nullopt;
        }
        if (data.substr(keyStart, *keyEnd - keyStart) == kInfoKey) {
            // At least one byte must follow the key.
            return *keyEnd < data.size() ? std::optional<std::size_t>(keyStart) : std::nullopt;
        }
        const auto valueEnd = SkipValue(data, *keyEnd);
        if (!valueEnd) {
            return std::nullopt;
        }
        i = *valueEnd;
    }
    return std::nullopt;
}

std::optional<std::string> HashInfoDictionary(std::string_view data) {
    const auto key = FindInfoKey(data);
    if (!key) {
        return std::nullopt;
    }
    const std::size_t start = *key + kInfoKey.size();
    const auto stop = FindValueEnd(data, start);
    if (!stop) {
        return std::nullopt;
    }
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, *stop - start + 1, reinterpret_cast<const uint8_t*>(data.data() + start));
    unsigned char digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof digest, digest);
    return HexUpper(digest, sizeof digest);
}

std::optional<std::string> TorrentInfoHash(const std::string& path) {
    std::vector<char> buffer;
    if (ReadTorrentFile(path, buffer) != 0) {
        std::printf("%s:%d wrong", kSourceName, kLineWrong);
        std::fflush(stdout);
        return std::nullopt;
    }
    return HashInfoDictionary(std::string_view(buffer.data(), buffer.size()));
}

}  // namespace zunvo

#include "platform/profile.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace zunvo::platform {

namespace {

// One line of the file as it stands, with what it means to the reader.
struct Line {
    enum class Kind { kOther, kSection, kKey };
    std::size_t begin = 0;  // offset of the first byte of the line
    std::size_t end = 0;    // offset just past the content, before "\r\n" or "\n"
    std::size_t next = 0;   // offset of the following line
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

Line ClassifyLine(std::string_view content) {
    Line line;
    const std::string_view trimmed = Trim(content);
    if (trimmed.empty() || trimmed.front() == ';') {
        return line;
    }
    if (trimmed.front() == '[') {
        std::string_view name = trimmed.substr(1);
        const std::size_t close = name.find(']');
        if (close != std::string_view::npos) {
            name = name.substr(0, close);
        }
        line.kind = Line::Kind::kSection;
        line.name = Trim(name);
        return line;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        return line;
    }
    line.kind = Line::Kind::kKey;
    line.name = Trim(trimmed.substr(0, equals));
    line.value = Trim(trimmed.substr(equals + 1));
    return line;
}

// Splits the file into lines; a final line without a newline counts too.
std::vector<Line> ParseLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    // A UTF-8 byte order mark written by some editors is not part of the first name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        begin = 3;
    }
    while (begin < text.size()) {
        std::size_t newline = text.find('\n', begin);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (end > begin && text[end - 1] == '\r') {
            --end;
        }
        Line line = ClassifyLine(text.substr(begin, end - begin));
        line.begin = begin;
        line.end = end;
        line.next = next;
        lines.push_back(line);
        begin = next;
    }
    return lines;
}

// The lines [first, last) of the first section whose name matches; first is
// the header line. Empty optional when there is no such section.
struct SectionSpan {
    std::size_t header;
    std::size_t last;
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view section) {
    section = Trim(section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::kSection && EqualsIgnoreCase(lines[i].name, section)) {
            std::size_t last = i + 1;
            while (last < lines.size() && lines[last].kind != Line::Kind::kSection) {
                ++last;
            }
            return SectionSpan{i, last};
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    const std::vector<Line> lines = ParseLines(text);
    const auto span = FindSection(lines, section);
    if (!span) {
        return std::nullopt;
    }
    key = Trim(key);
    for (std::size_t i = span->header + 1; i < span->last; ++i) {
        if (lines[i].kind == Line::Kind::kKey && EqualsIgnoreCase(lines[i].name, key)) {
            std::string_view value = lines[i].value;
            // A value written in matching quotes reads without them.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::nullopt;
}

// Reads with the reader's rules; the value is copied out of the file bytes.
std::optional<std::string> ReadValue(const std::string& path, const std::string& section,
                                     const std::string& key) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
        return std::nullopt;
    }
    const auto value = FindValue(*text, section, key);
    if (!value) {
        return std::nullopt;
    }
    return std::string(*value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A name or value that would change the file's structure when written is
// refused instead of corrupting other keys.
bool CanWrite(const std::string& section, const std::string& key,
              const std::optional<std::string>& value) {
    if (HasLineBreak(section) || section.find(']') != std::string::npos || Trim(section).empty()) {
        return false;
    }
    if (HasLineBreak(key) || key.find('=') != std::string::npos || Trim(key).empty() ||
        Trim(key).front() == '[' || Trim(key).front() == ';') {
        return false;
    }
    return !value || !HasLineBreak(*value);
}

bool EndsWithBlankLine(std::string_view text) {
    return text.ends_with("\n\n") || text.ends_with("\n\r\n");
}

std::string_view LineBreakOf(std::string_view text) {
    const std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') {
        return "\r\n";
    }
    return "\n";
}

// Writers in this process take turns so two threads writing different keys
// do not lose one of the two updates.
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path,
                                    std::size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    const std::optional<std::string> value = ReadValue(path, section, key);
    const std::string_view chosen =
        value ? std::string_view(*value) : std::string_view(defaultValue);
    return std::string(CutAtCharBoundary(chosen, bufferSize - 1));
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    const std::optional<std::string> value = ReadValue(path, section, key);
    if (!value || value->empty()) {
        return defaultValue;
    }
    std::string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Saturate instead of wrapping, so a huge number never turns negative.
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        number = number * 10 + (c - '0');
        if (number > static_cast<std::int64_t>(INT_MAX) + 1) {
            number = static_cast<std::int64_t>(INT_MAX) + 1;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > INT_MAX) {
        number = INT_MAX;
    }
    return static_cast<int>(number);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& path) {
    if (!CanWrite(section, key, value)) {
        return false;
    }
    const std::string trimmedKey(Trim(key));
    std::lock_guard<std::mutex> lock(WriteMutex());

    std::string text;
    if (auto existing = ReadWholeFile(path)) {
        text = std::move(*existing);
    } else if (access(path.c_str(), F_OK) == 0) {
        return false;  // there, but unreadable: never replace what cannot be kept
    }
    const std::string_view lineBreak = LineBreakOf(text);
    const std::vector<Line> lines = ParseLines(text);
    const auto span = FindSection(lines, section);

    std::string result;
    if (!span) {
        if (!value) {
            return true;  // nothing to delete
        }
        result = text;
        if (!result.empty() && result.back() != '\n') {
            result += lineBreak;
        }
        if (!result.empty() && !EndsWithBlankLine(result)) {
            result += lineBreak;  // a blank line between sections
        }
        result += '[';
        result.append(Trim(section));
        result += ']';
        result += lineBreak;
        result += trimmedKey + "=" + *value;
        result += lineBreak;
        return WriteFileAtomically(path, result);
    }

    bool found = false;
    std::size_t copied = 0;  // bytes of `text` already in `result`
    for (std::size_t i = span->header + 1; i < span->last; ++i) {
        const Line& line = lines[i];
        if (line.kind != Line::Kind::kKey || !EqualsIgnoreCase(line.name, trimmedKey)) {
            continue;
        }
        result.append(text, copied, line.begin - copied);
        if (value && !found) {
            // Same line, same spelling of the key, new value.
            result.append(line.name);
            result += "=" + *value;
            result.append(text, line.end, line.next - line.end);
        }
        // Later duplicates of the key (and the key itself on delete) go away,
        // so the next read sees exactly what was written.
        copied = line.next;
        found = true;
    }
    if (!found) {
        if (!value) {
            return true;
        }
        // After the last non-blank line of the section.
        std::size_t after = span->header;
        for (std::size_t i = span->header + 1; i < span->last; ++i) {
            if (!Trim(std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin))
                     .empty()) {
                after = i;
            }
        }
        const Line& anchor = lines[after];
        result.append(text, 0, anchor.next);
        if (anchor.next == 0 || text[anchor.next - 1] != '\n') {
            result += lineBreak;  // the anchor was the last line, without a newline
        }
        result += trimmedKey + "=" + *value;
        result += lineBreak;
        copied = anchor.next;
    }
    result.append(text, copied, std::string::npos);
    return WriteFileAtomically(path, result);
}

std::u16string GetPrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& defaultValue,
                                        const std::u16string& path, std::size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    const std::optional<std::string> value =
        ReadValue(Utf16ToUtf8(path), Utf16ToUtf8(section), Utf16ToUtf8(key));
    std::u16string wide = value ? Utf8ToUtf16(*value) : defaultValue;
    // The buffer counts UTF-16 units; a surrogate pair is never split.
    if (wide.size() > bufferSize - 1) {
        std::size_t end = bufferSize - 1;
        if (end > 0 && wide[end - 1] >= 0xD800 && wide[end - 1] <= 0xDBFF) {
            --end;
        }
        wide.resize(end);
    }
    return wide;
}

bool WritePrivateProfileStringW(const std::u16string& section, const std::u16string& key,
                                const std::optional<std::u16string>& value,
                                const std::u16string& path) {
    std::optional<std::string> narrow;
    if (value) {
        narrow = Utf16ToUtf8(*value);
    }
    return WritePrivateProfileString(Utf16ToUtf8(section), Utf16ToUtf8(key), narrow,
                                     Utf16ToUtf8(path));
}

}  // namespace zunvo::platform

#include "app/command_line.h"

#include <filesystem>
#include <system_error>

namespace zunvo::app {

std::optional<std::string> StripEnclosingQuotes(const std::string& raw) {
    std::string text = raw;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> ArgumentFromCommandLine(int argc, const char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        return std::nullopt;
    }
    return StripEnclosingQuotes(argv[1]);
}

std::string WithAbsolutePath(const std::string& argument, const std::string& workingFolder) {
    if (argument.empty() || argument.front() == '/' || workingFolder.empty() ||
        argument.find(':') != std::string::npos) {
        return argument;  // absolute, or a link ("magnet:", "file://", "http://")
    }
    const std::filesystem::path candidate = std::filesystem::path(workingFolder) / argument;
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) {
        return argument;
    }
    return candidate.lexically_normal().string();
}

}  // namespace zunvo::app

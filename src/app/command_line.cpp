#include "app/command_line.h"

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

}  // namespace zunvo::app

#pragma once

#include <optional>
#include <string>

namespace zunvo::app {

// The one argument the client accepts (a magnet link or a file path), taken
// from argv[1]. Enclosing double quotes, as a launcher may put around a link,
// are removed; an argument without them is kept whole. An empty argument, or
// none, gives no argument.
std::optional<std::string> ArgumentFromCommandLine(int argc, const char* const* argv);

// The same rule on a single raw text.
std::optional<std::string> StripEnclosingQuotes(const std::string& raw);

// A relative path naming a file in `workingFolder` as an absolute path, so
// the instance it is handed to (which runs elsewhere) finds the same file.
// Anything else — links, absolute paths, hashes, names of no file — is kept.
std::string WithAbsolutePath(const std::string& argument, const std::string& workingFolder);

}  // namespace zunvo::app

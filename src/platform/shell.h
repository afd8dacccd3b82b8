#pragma once

#include <functional>
#include <string>

namespace zunvo::platform {

// Opens an address or a file with the user's preferred application
// (xdg-open, started detached so the caller never waits). False when it
// could not be started or the target is empty or could be read as an option.
bool ShellOpen(const std::string& target);

// While a recorder is set, ShellOpen hands it the target instead of starting
// anything (tests use this to see what would open). An empty function
// restores the real behaviour.
using ShellOpenRecorder = std::function<void(const std::string& target)>;
void SetShellOpenRecorder(ShellOpenRecorder recorder);

}  // namespace zunvo::platform

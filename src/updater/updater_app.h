#pragma once

namespace zunvo::updater {

// The updater program: its skin, the check against its own version, and,
// when a newer client is announced, its window until the new client runs.
// Returns the process exit code.
int RunUpdater(int argc, char** argv);

}  // namespace zunvo::updater

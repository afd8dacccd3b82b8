#pragma once

#include <optional>
#include <string>

namespace zunvo::app {

// Result of handing the argument to a running instance.
enum class HandOff {
    kNoInstance,  // nobody answers: this process becomes the client
    kHandedOver,  // the running client took the argument (or was just shown)
    kNoAnswer,    // a client holds the window class but did not answer in time
};

// Finds a running client by its window class, asks it to show itself and, when
// there is an argument, sends it as WM_COPYDATA with its terminating zero
// counted. Never blocks for longer than the channel's limit.
HandOff HandToRunningInstance(const std::optional<std::string>& argument);

// The whole client: start-up steps, the message loop and the shutdown.
// Returns the process exit code.
int RunClient(int argc, char** argv);

}  // namespace zunvo::app

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/client_messages.h"
#include "platform/messages.h"

namespace zunvo::platform {

// How long a sender waits for a running instance before it gives up.
inline constexpr std::chrono::milliseconds kInstanceSendLimit{5000};

// The local socket that stands for the top-level window of a window class:
// $XDG_RUNTIME_DIR/<className>.sock (a private folder under /tmp when the
// variable is not set).
std::string InstanceSocketPath(const std::string& className);

// The receiving side: a running instance answers under its window class and
// turns what arrives into real messages of its window: UM_SHOWMAIN (posted),
// WM_COPYDATA (sent, with a COPYDATASTRUCT whose bytes and count are exactly
// the sender's; the sender gets its reply once the window has handled it) and
// WM_CLOSE (sent). A quit request is no window message: it is answered with
// the process id and then ends the program through the quit handler. Lives on
// the thread that calls Listen, which must run a Qt event loop.
class InstanceChannel {
public:
    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // False when another live instance already answers under `className`, or
    // the socket cannot be made. A socket left behind by an instance that
    // died is taken over.
    bool Listen(const std::string& className, HWND target);
    void Close();
    bool IsListening() const;

    // Runs on a quit request, after the sender has its answer. The default
    // ends the message loop (PostQuitMessage(0)), the way the tray menu's
    // quit does, whatever closing the window would do.
    void SetQuitHandler(std::function<void()> handler);

private:
    class Server;
    std::unique_ptr<Server> server_;
    std::function<void()> quitHandler_;
};

// The sending side; needs no event loop.
//
// Whether an instance answers under `className` (a hung one counts: it still
// holds its socket).
bool FindWindow(const std::string& className);
// Queues UM_SHOWMAIN (wParam 0, lParam 0) for the instance's window. False
// when there is no instance or it did not take the message in time.
bool PostShowMain(const std::string& className);
// Sends WM_COPYDATA with {dwData, count, data} and waits until the instance
// has handled it; `result` receives the handler's result. False when there is
// no instance or it did not answer within `limit`.
bool SendCopyData(const std::string& className, std::uintptr_t dwData, const void* data,
                  std::uint32_t count, LRESULT* result = nullptr,
                  std::chrono::milliseconds limit = kInstanceSendLimit);
// Sends WM_CLOSE and waits until it was handled (or the instance ended while
// handling it). False when there is no instance or it did not answer in time.
bool SendClose(const std::string& className, std::chrono::milliseconds limit = kInstanceSendLimit);
// Asks the instance to quit, whatever closing its window would do, and
// returns at once with its process id in `pid`, so the caller can wait for
// the process to be gone. False when there is no instance or it did not
// answer in time.
bool SendQuit(const std::string& className, pid_t* pid,
              std::chrono::milliseconds limit = kInstanceSendLimit);

}  // namespace zunvo::platform

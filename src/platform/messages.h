#pragma once

#include <cstdint>
#include <functional>

namespace zunvo::platform {

// Window handles and message parameters with the Windows shapes. A handle is
// a number that stays valid to compare after its window is gone; messages to
// a handle that no longer exists are dropped.
using HWND = std::uintptr_t;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// Window messages used by the program (Windows numbers).
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_USER = 0x0400;

// System commands (wParam of WM_SYSCOMMAND).
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_SCREENSAVE = 0xF140;
inline constexpr WPARAM SC_MONITORPOWER = 0xF170;

// Virtual-key codes reaching MessageHandler with WM_KEYDOWN.
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;

// The record of WM_COPYDATA; lParam points at it during the send.
struct COPYDATASTRUCT {
    std::uintptr_t dwData;
    std::uint32_t cbData;
    const void* lpData;
};

// Something that receives messages: a toolkit window, or a fake in tests.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Registers a target that lives on the calling thread (its owning thread,
// normally the UI thread, which must run a Qt event loop). Returns its handle.
HWND RegisterWindow(MessageTarget* target);
// Forgets the handle: later messages to it are dropped. Call from the owning
// thread before the target goes away.
void UnregisterWindow(HWND window);
bool IsWindow(HWND window);

// Queues the message for the owning thread; thread-safe. False when the handle
// does not exist.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the handler on the owning thread and returns its result. From another
// thread it blocks until the owning thread has handled it; 0 when the handle
// does not exist or vanishes before it is handled.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers WM_TIMER with wParam = id to the window every `milliseconds` until
// killed; setting an existing id restarts it. Returns id, or 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds);
bool KillTimer(HWND window, UINT_PTR id);

// Ends the UI thread's message loop with `exitCode`.
void PostQuitMessage(int exitCode);
// Runs the UI thread's message loop until PostQuitMessage; returns the code.
int RunMessageLoop();

// Runs `call` on the UI thread (the thread of the QCoreApplication). With
// `wait`, the caller blocks until it ran (runs at once when already on it).
void RunOnUiThread(std::function<void()> call, bool wait);
bool IsUiThread();

}  // namespace zunvo::platform

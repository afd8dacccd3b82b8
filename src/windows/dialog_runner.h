#pragma once

#include <QLoggingCategory>
#include <functional>
#include <mutex>

#include "platform/messages.h"
#include "toolkit/toolkit.h"

namespace zunvo::windows {

// Watches every dialog of one class once it is built and about to run
// modally; tests use it to type and press as a user would.
template <typename Window>
class ShownObservers {
public:
    using Observer = std::function<void(Window&)>;
    static void Set(Observer observer) {
        std::lock_guard lock(Mutex());
        Current() = std::move(observer);
    }
    static Observer Get() {
        std::lock_guard lock(Mutex());
        return Current();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static Observer& Current() {
        static Observer observer;
        return observer;
    }
};

// Creates the self-deleting dialog `window` (allocated with new) over
// `owner` with `title`, centres it and runs it modally on the UI thread; the
// caller, on any thread, waits until it has closed. A window that cannot be
// created is deleted and `false` returned.
template <typename Window>
bool RunDialog(DuiLib::HWND owner, const char* title, std::function<Window*()> make,
               const QLoggingCategory& (*log)()) {
    bool shown = false;
    zunvo::platform::RunOnUiThread(
        [&] {
            Window* window = make();
            if (window->Create(owner, title, DuiLib::UI_WNDSTYLE_DIALOG, 0) == 0) {
                qCWarning(log) << Window::kClassName << "could not be created";
                delete window;
                return;
            }
            window->CenterWindow();
            if (const auto observer = ShownObservers<Window>::Get()) {
                observer(*window);
            }
            shown = true;
            window->ShowModal();
        },
        /*wait=*/true);
    return shown;
}

}  // namespace zunvo::windows

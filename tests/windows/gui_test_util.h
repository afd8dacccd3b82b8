#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

#include "platform/messages.h"

namespace zunvo::test {

// Runs the event loop until `done` holds or `milliseconds` pass; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a while (to let posted messages arrive).
inline void Pump(int milliseconds = 100) {
    PumpUntil([] { return false; }, milliseconds);
}

// A destroyed main window posts quit, which would end every later modal loop
// of this test process at once; this lets that quit run out harmlessly.
inline void DrainQuit() {
    zunvo::platform::PostQuitMessage(0);
    zunvo::platform::RunMessageLoop();
}

}  // namespace zunvo::test

#include "toolkit/toolkit.h"
#include "windows/message_box.h"

namespace zunvo::test {

// Clicks a button of the message box with this handle, if the box still
// exists (a box may be gone before a delayed click arrives).
inline void ClickInBox(DuiLib::HWND box, const char* button) {
    auto* window = dynamic_cast<zunvo::windows::CMessageBox*>(DuiLib::CWindowWnd::FromHandle(box));
    if (window == nullptr) {
        return;
    }
    if (auto* control = dynamic_cast<DuiLib::CButtonUI*>(window->FindControl(button))) {
        control->Activate();
    }
}

}  // namespace zunvo::test

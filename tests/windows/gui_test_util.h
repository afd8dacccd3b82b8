#pragma once

#include "platform/messages.h"
#include "support/test_env.h"

namespace zunvo::test {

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

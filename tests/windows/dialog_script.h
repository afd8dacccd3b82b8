#pragma once

// Drives a modal secondary window as a user would: once its modal loop runs,
// a script presses and types in it; the window is closed afterwards unless
// the script closed it. System message boxes that come up meanwhile are
// answered and their texts kept.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "toolkit/toolkit.h"

namespace zunvo::test {

template <typename Window>
std::function<void(Window&)> RunScript(std::function<void(Window&)> script) {
    return [script = std::move(script)](Window& window) {
        const zunvo::platform::HWND handle = window.GetHWND();
        QTimer::singleShot(0, [script, handle] {
            if (auto* live = dynamic_cast<Window*>(DuiLib::CWindowWnd::FromHandle(handle))) {
                script(*live);
            }
            if (zunvo::platform::IsWindow(handle)) {
                zunvo::platform::PostMessage(handle, zunvo::platform::WM_CLOSE, 0, 0);
            }
        });
    };
}

// Presses a button, option or check box of a window.
template <typename Window>
void Press(Window& window, const char* name) {
    if (auto* button = dynamic_cast<DuiLib::CButtonUI*>(window.FindControl(name))) {
        button->Activate();
    }
}

// The system message boxes shown while it lives: "caption|text" each, every
// one answered with OK.
class SystemBoxAnswerer {
public:
    SystemBoxAnswerer() : timer_(std::make_unique<QTimer>()) {
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
                box->accept();
            }
        });
        timer_->start(20);
    }
    std::vector<std::string> seen;

private:
    std::unique_ptr<QTimer> timer_;
};

}  // namespace zunvo::test

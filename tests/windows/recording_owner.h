#pragma once

// A stand-in main window for the secondary windows: a registered handle that
// records the messages sent or posted to it, with copies of the texts the
// bookmark message points at (valid only while it is handled).
#include <string>
#include <utility>
#include <vector>

#include "platform/client_messages.h"
#include "platform/messages.h"

namespace zunvo::test {

class RecordingOwner : public zunvo::platform::MessageTarget {
public:
    struct Received {
        zunvo::platform::UINT message;
        std::string first;   // UM_ADDBOOKMARK: the name
        std::string second;  // UM_ADDBOOKMARK: the address
    };

    RecordingOwner() : handle_(zunvo::platform::RegisterWindow(this)) {}
    ~RecordingOwner() override { zunvo::platform::UnregisterWindow(handle_); }
    RecordingOwner(const RecordingOwner&) = delete;
    RecordingOwner& operator=(const RecordingOwner&) = delete;

    zunvo::platform::HWND Handle() const { return handle_; }
    const std::vector<Received>& Messages() const { return received_; }
    int Count(zunvo::platform::UINT message) const {
        int count = 0;
        for (const Received& r : received_) {
            count += r.message == message ? 1 : 0;
        }
        return count;
    }

    zunvo::platform::LRESULT HandleMessage(zunvo::platform::UINT message,
                                           zunvo::platform::WPARAM wParam,
                                           zunvo::platform::LPARAM lParam) override {
        Received r{message, {}, {}};
        if (message == zunvo::platform::UM_ADDBOOKMARK) {
            r.first = reinterpret_cast<const char*>(wParam);
            r.second = reinterpret_cast<const char*>(lParam);
        }
        received_.push_back(std::move(r));
        return 0;
    }

private:
    std::vector<Received> received_;
    zunvo::platform::HWND handle_;
};

}  // namespace zunvo::test

// A second process for the instance-channel tests.
//   instance_peer listen <class> [hang]  answers as a running instance; prints
//                                        what arrives, ends on WM_CLOSE
//   instance_peer send <class> <hex>     finds the instance and hands it the bytes
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "hex_bytes.h"
#include "platform/instance_channel.h"
#include "platform/messages.h"
#include "platform/client_messages.h"

namespace {

using namespace zunvo::platform;

// Turns each pair of hex digits back into a byte, the reverse of ToHex; a last unpaired digit is
// ignored.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Plays a running instance's window: it prints one line per message so the test can read what
// crossed the channel.
class PrintingWindow : public MessageTarget {
public:
    explicit PrintingWindow(bool hang) : hang_(hang) {}
    LRESULT HandleMessage(UINT message, WPARAM, LPARAM lParam) override {
        if (message == UM_SHOWMAIN) {
            std::printf("SHOWMAIN\n");
        } else if (message == WM_COPYDATA) {
            const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The line holds COPYDATA, dwData, the byte count and the bytes as hex, which the test
            // rebuilds and searches for.
            std::printf(
                "COPYDATA %lu %u %s\n", static_cast<unsigned long>(record->dwData), record->cbData,
                zunvo::test::ToHex(
                    std::string_view(static_cast<const char*>(record->lpData), record->cbData))
                    .c_str());
            // Flushed before any hang, so the test sees the line while the handler is still
            // sleeping.
            std::fflush(stdout);
            if (hang_) {
                // Thirty seconds is far past the roughly five seconds the hung-receiver test
                // expects a sender to wait.
                std::this_thread::sleep_for(std::chrono::seconds(30));
            }
            return 4321;
        } else if (message == WM_CLOSE) {
            std::printf("CLOSE\n");
            // Ends RunMessageLoop in main with exit code 0.
            PostQuitMessage(0);
        }
        std::fflush(stdout);
        return 0;
    }

private:
    bool hang_;
};

}  // namespace

// Exit codes: 2 for bad arguments, 3 when the name is taken (listen) or not found (send), 4 when
// the show post fails, 5 when the send fails, otherwise the loop's result or 0.
int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    const std::string className = argv[2];
    QCoreApplication app(argc, argv);
    if (mode == "listen") {
        PrintingWindow window(argc > 3 && std::string(argv[3]) == "hang");
        const HWND handle = RegisterWindow(&window);
        InstanceChannel channel;
        if (!channel.Listen(className, handle)) {
            std::printf("BUSY\n");
            return 3;
        }
        // READY is printed and flushed only once listening has succeeded; the test waits for it
        // before sending.
        std::printf("READY\n");
        std::fflush(stdout);
        const int code = RunMessageLoop();
        UnregisterWindow(handle);
        return code;
    }
    if (mode == "send" && argc > 3) {
        if (!FindWindow(className)) {
            return 3;
        }
        if (!PostShowMain(className)) {
            return 4;
        }
        const std::string bytes = FromHex(argv[3]);
        LRESULT result = 0;
        if (!SendCopyData(className, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                          &result)) {
            return 5;
        }
        std::printf("RESULT %ld\n", static_cast<long>(result));
        return 0;
    }
    return 2;
}

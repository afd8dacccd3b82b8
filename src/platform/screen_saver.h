#pragma once

#include <cstdint>
#include <string>

namespace zunvo::platform {

// Keeps the screen saver and idle sleep away while video plays, through the
// session's org.freedesktop.ScreenSaver service. Without a session bus or
// the service every call fails quietly: playback never depends on it. Calls
// wait at most a second for the service.
class ScreenSaverInhibitor {
public:
    explicit ScreenSaverInhibitor(std::string applicationName = "zunvo影音");
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // True when the session now holds the inhibition (also when it already
    // did: a second call does not stack).
    bool Inhibit(const std::string& reason);
    // Lets the screen saver come back; nothing when not inhibited.
    void Release();
    bool IsInhibited() const { return inhibited_; }

private:
    std::string applicationName_;
    std::uint32_t cookie_ = 0;
    bool inhibited_ = false;
};

}  // namespace zunvo::platform

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace zunvo::test {

// A private X server: starts Xvfb on a free display (the server picks the
// number itself, -displayfd), points DISPLAY of this process at it and makes
// Qt use X11 (QT_QPA_PLATFORM=xcb). When destroyed it stops the server and
// puts both variables back. The server also goes when the test process goes,
// however it ends.
class XvfbDisplay {
public:
    explicit XvfbDisplay(int width = 1280, int height = 800, int depth = 24);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& Display() const { return display_; }  // ":N"
    // Why the server is not running, when Ok() is false.
    const std::string& Error() const { return error_; }

private:
    // Reads the display number the server writes to `fd`; empty when it
    // exits or stays silent first.
    std::string ReadDisplayNumber(int fd);

    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    std::optional<ScopedEnv> displayVariable_;
    std::optional<ScopedEnv> platformVariable_;
};

// Saves a screenshot of an X window (0 = the whole screen) of the current
// DISPLAY as $ZUNVO_BUILD_DIR/screenshots/NAME.png (ImageMagick's import).
// Returns the file's path, or an empty string when it failed.
std::string SaveScreenshot(const std::string& name, unsigned long windowId = 0);

}  // namespace zunvo::test

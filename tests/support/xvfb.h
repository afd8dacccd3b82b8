#pragma once

#include <string>

namespace zunvo::test {

// Starts Xvfb on a free display (it picks the number itself, -displayfd),
// sets DISPLAY for this process, and stops the server when destroyed.
class XvfbDisplay {
public:
    explicit XvfbDisplay(int width = 1280, int height = 800);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& Display() const { return display_; }  // ":N"
    const std::string& Error() const { return error_; }

private:
    int pid_ = -1;
    std::string display_;
    std::string error_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
};

// Saves a screenshot of an X window (0 = the whole screen) of the current
// DISPLAY as $ZUNVO_BUILD_DIR/screenshots/NAME.png (ImageMagick's import).
// Returns the file's path, or an empty string when it failed.
std::string SaveScreenshot(const std::string& name, unsigned long windowId = 0);

}  // namespace zunvo::test

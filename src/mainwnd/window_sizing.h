#pragma once

namespace zunvo::mainwnd {

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The main window's size for a monitor of the given width in pixels (the whole
// monitor, not its work area). The layout's minimum size still applies on top.
WindowSize MainWindowSizeForMonitorWidth(int monitorWidth);

}  // namespace zunvo::mainwnd

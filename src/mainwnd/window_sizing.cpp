#include "mainwnd/window_sizing.h"

namespace zunvo::mainwnd {

WindowSize MainWindowSizeForMonitorWidth(int monitorWidth) {
    if (monitorWidth <= 1024) {
        return {775, 470};
    }
    if (monitorWidth <= 1366) {
        return {1000, 640};
    }
    return {1224, 760};
}

}  // namespace zunvo::mainwnd

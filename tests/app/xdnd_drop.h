#pragma once

#include <string>
#include <vector>

namespace zunvo::test {

// Drops files on an X window of the current DISPLAY the way a file manager
// does: the XDND protocol (enter, position, drop), with the files offered as
// text/uri-list through the XdndSelection. `x`, `y` are root coordinates
// inside the window. Returns an empty string when the window took the drop,
// else what went wrong.
std::string DropFilesOnWindow(unsigned long window, int x, int y,
                              const std::vector<std::string>& files);

}  // namespace zunvo::test

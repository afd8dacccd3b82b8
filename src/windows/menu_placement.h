#pragma once

#include "toolkit/types.h"

namespace zunvo::windows {

// Where a popup of the given rectangle (screen coordinates, top-left at the
// requested point) is shown so that it stays inside the work area: a popup
// that would hang over the bottom or right edge is moved up or left until its
// edge meets the work area's; one taller (wider) than the work area goes to the
// screen's top (left). The top and left edges are not corrected.
DuiLib::POINT PlaceMenuInWorkArea(const DuiLib::RECT& menu, const DuiLib::RECT& workArea);

}  // namespace zunvo::windows

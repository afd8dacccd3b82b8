#pragma once

// Readers of the attribute values written in layouts: colours, rectangles,
// sizes and flags.
#include "toolkit/types.h"

namespace DuiLib {

// Parses "#AARRGGBB" (or "#RRGGBB", taken as opaque; "0x" may stand for "#")
// into 0xAARRGGBB. Returns false for anything else, leaving *color as it was.
bool ParseColor(LPCTSTR text, DWORD* color);
// Parses "l,t,r,b"; missing fields are 0, values are clamped to +-100000.
RECT ParseRect(LPCTSTR text);
// Parses "cx,cy".
SIZE ParseSize(LPCTSTR text);
// Parses "true"/"false" (also "1"/"0").
bool ParseBool(LPCTSTR text);

}  // namespace DuiLib

#pragma once

// The link markup of label texts (showhtml), turned into Qt rich text.
#include <vector>

#include "toolkit/types.h"

namespace DuiLib {

// Turns the toolkit's link markup ({u}..{/u}, {a}..{/a} or {a url}..{/a},
// {b}..{/b}, {i}..{/i}, {n}, {c #RRGGBB}..{/c}; a repeated {u} or {a} also
// closes) into Qt rich text; other text is escaped. links receives each
// link's target (its url, else its text), in order.
CDuiString MarkupToRichText(const CDuiString& text, std::vector<CDuiString>* links = nullptr,
                            DWORD linkColor = 0xFF3BA7F5);

}  // namespace DuiLib

#pragma once

#include "toolkit/types.h"

namespace DuiLib {

// The system message box: caption, text, an icon from the MB_ICON* flags and
// an OK button (OK and Cancel with MB_OKCANCEL). Modal over the owner window
// when given. Callable from any thread: the box is shown on the UI thread
// while the caller waits. Returns IDOK or IDCANCEL.
int MessageBoxA(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type);

}  // namespace DuiLib

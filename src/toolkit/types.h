/*
 * Declares the toolkit's plain value types and Windows-style constants, and CDuiString. CDuiString
 * is a std::string subclass whose helpers take and return int positions and treat a null C string
 * as empty. The point, size and rectangle structs start zeroed. The word and lparam helpers pack
 * two 16-bit halves into one integer and split them again. The coordinate getters sign-extend, so
 * negative positions survive the round trip.
 */
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages.h"

// The toolkit's value types, and the constants its windows use, named and
// numbered as in the Windows API so window code keeps the familiar calls.
namespace DuiLib {

using zunvo::platform::HWND;
using zunvo::platform::LPARAM;
using zunvo::platform::LRESULT;
using zunvo::platform::UINT;
using zunvo::platform::UINT_PTR;
using zunvo::platform::WPARAM;

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = zunvo::platform::UINT_PTR;
using LPCTSTR = const char*;
using LPTSTR = char*;
using LPVOID = void*;
using TCHAR = char;

#ifndef TRUE
// Each macro is defined only when absent, so a header that already defines it keeps its own
// definition.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef _T
// _T leaves a literal unchanged because TCHAR is char here.
#define _T(x) x
#endif

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

// right and bottom are edges, not sizes: the width is right minus left.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Narrow UTF-8 string with the few helpers window code calls on it.
class CDuiString : public std::string {
public:
    using std::string::string;
    CDuiString() = default;
    CDuiString(const std::string& s) : std::string(s) {}
    CDuiString(std::string&& s) : std::string(std::move(s)) {}
    // A null pointer becomes the empty string, since std::string's own constructor has undefined
    // behaviour on null.
    CDuiString(const char* s) : std::string(s ? s : "") {}
    CDuiString(std::string_view s) : std::string(s) {}

    const char* GetData() const { return c_str(); }
    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    void Assign(const char* s) { assign(s ? s : ""); }
    void Append(const char* s) { append(s ? s : ""); }
    int Compare(const char* s) const { return compare(s ? s : ""); }
    int CompareNoCase(const char* s) const;
    void MakeUpper();
    void MakeLower();
    // A negative n converts to the largest size_t, so Left(-1) returns the whole string, and an n
    // past the end is clipped by substr.
    CDuiString Left(int n) const { return CDuiString(substr(0, static_cast<size_t>(n))); }
    CDuiString Mid(int pos, int n = -1) const;
    CDuiString Right(int n) const;
    int Find(const char* s, int from = 0) const;
    int Replace(const char* from, const char* to);
    // printf-style formatting; returns the new length.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Same as Format. In the format attribute the hidden this counts as argument 1, so 2 names the
    // format string and 3 the first checked argument. A mismatch between format and arguments
    // becomes a compile warning.
    int SmallFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The implicit conversion lets a CDuiString go wherever LPCTSTR is expected. The pointer stays
    // valid only while the string is alive and unmodified.
    operator const char*() const { return c_str(); }
};

// Window styles. All are accepted; CWindowWnd::Create acts on WS_POPUP,
// WS_CAPTION, WS_VISIBLE, WS_EX_TOOLWINDOW, WS_EX_TOPMOST and
// WS_EX_ACCEPTFILES, and a caption double-click maximises with WS_MAXIMIZEBOX.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). A test for a caption must
// therefore check that both bits are set, not just one of them.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// WS_OVERLAPPED is zero, so it adds no bit to the combination.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD UI_WNDSTYLE_FRAME = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
inline constexpr DWORD UI_WNDSTYLE_DIALOG =
    WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
inline constexpr DWORD UI_WNDSTYLE_EX_FRAME = WS_EX_WINDOWEDGE;
inline constexpr DWORD UI_WNDSTYLE_EX_DIALOG = WS_EX_TOOLWINDOW;
// Cast to int, 0x80000000 becomes the most negative int.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
// Some commands share a value (SW_NORMAL with SW_SHOWNORMAL, SW_MAXIMIZE with SW_SHOWMAXIMIZED),
// so a switch can list only one of each pair.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// Hit-test answers of OnNcHitTest.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;

// Dialog results and message-box flags.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// The button choices take the low bits and the icons the 0x10 to 0x40 range. Aliases such as
// MB_ICONHAND and MB_ICONERROR share a value, so they cannot be told apart.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Window messages beyond those of platform/messages.h, for window code that
// names them.
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;

// Virtual-key codes beyond those of platform/messages.h (letters and digits
// are their upper-case ASCII values).
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
// VK_MENU is the Alt key, and VK_PRIOR and VK_NEXT below are Page Up and Page Down.
inline constexpr WPARAM VK_MENU = 0x12;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_INSERT = 0x2D;
inline constexpr WPARAM VK_DELETE = 0x2E;
inline constexpr WPARAM VK_F1 = 0x70;

// Mouse-key state bits of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;

// Keeps the low 16 bits unsigned: LOWORD(0x00050003) is 3, and HIWORD of the same value is 5.
inline constexpr WORD LOWORD(std::uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
inline constexpr WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
// The cast through short sign-extends, so a low word of 0xFFFF reads as -1 where LOWORD would give
// 65535. GET_Y_LPARAM does the same for the high word.
inline constexpr int GET_X_LPARAM(LPARAM v) {
    return static_cast<short>(v & 0xFFFF);
}
inline constexpr int GET_Y_LPARAM(LPARAM v) {
    return static_cast<short>((v >> 16) & 0xFFFF);
}
// Each half is cut to 16 bits before packing. So MAKELPARAM(-1, 2) is 0x0002FFFF, and GET_X_LPARAM
// and GET_Y_LPARAM give back -1 and 2.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<WORD>(lo)) |
                               (static_cast<std::uint32_t>(static_cast<WORD>(hi)) << 16));
}

// Notification types.
#define DUI_MSGTYPE_MENU "menu"
#define DUI_MSGTYPE_LINK "link"
#define DUI_MSGTYPE_TIMER "timer"
#define DUI_MSGTYPE_CLICK "click"
#define DUI_MSGTYPE_RETURN "return"
#define DUI_MSGTYPE_SCROLL "scroll"
#define DUI_MSGTYPE_DROPDOWN "dropdown"
#define DUI_MSGTYPE_SETFOCUS "setfocus"
#define DUI_MSGTYPE_KILLFOCUS "killfocus"
#define DUI_MSGTYPE_ITEMCLICK "itemclick"
#define DUI_MSGTYPE_TABSELECT "tabselect"
#define DUI_MSGTYPE_ITEMSELECT "itemselect"
#define DUI_MSGTYPE_ITEMEXPAND "itemexpand"
#define DUI_MSGTYPE_WINDOWINIT "windowinit"
#define DUI_MSGTYPE_BUTTONDOWN "buttondown"
#define DUI_MSGTYPE_MOUSEENTER "mouseenter"
#define DUI_MSGTYPE_MOUSELEAVE "mouseleave"
#define DUI_MSGTYPE_TEXTCHANGED "textchanged"
#define DUI_MSGTYPE_HEADERCLICK "headerclick"
#define DUI_MSGTYPE_ITEMDBCLICK "itemdbclick"
#define DUI_MSGTYPE_SHOWACTIVEX "showactivex"
#define DUI_MSGTYPE_ITEMCOLLAPSE "itemcollapse"
#define DUI_MSGTYPE_ITEMACTIVATE "itemactivate"
#define DUI_MSGTYPE_VALUECHANGED "valuechanged"
#define DUI_MSGTYPE_SELECTCHANGED "selectchanged"

}  // namespace DuiLib

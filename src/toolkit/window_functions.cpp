/*
 * Win32-named window functions for toolkit windows. Each one looks up the window by handle with
 * CWindowWnd::FromHandle and acts on its QWidget, mostly inside detail::RunOnUi through OnWidget,
 * which reports whether the window was found. Monitor handles are 1-based positions in
 * QGuiApplication::screens(): MonitorFromWindow makes them and GetMonitorInfoA reads them. Drop
 * queries read the DropList that WindowWidget::dropEvent passes as WM_DROPFILES's wParam.
 */
#include "toolkit/window_functions.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "toolkit/internal.h"
#include "toolkit/window.h"
#include "toolkit/window_events.h"

namespace DuiLib {
namespace {

// The widget of the window hwnd; null when there is no such window.
QWidget* WidgetOf(HWND hwnd) {
    // An unknown or stale handle yields null, which every caller below turns into a false or zero
    // result.
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    return w != nullptr ? w->GetWidget() : nullptr;
}

// Runs fn on the UI thread with the widget of the window hwnd; false when
// there is no such window.
template <typename F>
bool OnWidget(HWND hwnd, F&& fn) {
    // ok is set only inside the callback, after the widget is found; what fn itself does never
    // changes the result.
    bool ok = false;
    detail::RunOnUi([&] {
        if (QWidget* w = WidgetOf(hwnd)) {
            fn(w);
            ok = true;
        }
    });
    return ok;
}

}  // namespace

bool ShowWindow(HWND hwnd, int nCmdShow) {
    // Returns whether the window was visible before the call, as the Win32 function does; an
    // unknown handle reads as not visible.
    bool wasVisible = false;
    OnWidget(hwnd, [&](QWidget* w) {
        wasVisible = w->isVisible();
        switch (nCmdShow) {
            case SW_HIDE:
                w->hide();
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
                w->showMinimized();
                break;
            case SW_SHOWMAXIMIZED:
                w->showMaximized();
                break;
            case SW_RESTORE:
            case SW_SHOWNORMAL:
            case SW_SHOWDEFAULT:
                // Leaving the maximised, minimised or full-screen state first makes a restore
                // really bring back the normal geometry.
                if (w->isMaximized() || w->isMinimized() || w->isFullScreen())
                    w->showNormal();
                w->show();
                // SW_SHOWDEFAULT shows the window without asking for activation; the other restore
                // commands also activate it.
                if (nCmdShow != SW_SHOWDEFAULT)
                    w->activateWindow();
                break;
            case SW_SHOWNOACTIVATE:
            case SW_SHOWNA:
                // The attribute is set only around show(), so later shows of this widget activate
                // as usual.
                w->setAttribute(Qt::WA_ShowWithoutActivating, true);
                w->show();
                w->setAttribute(Qt::WA_ShowWithoutActivating, false);
                break;
            default:
                // Every other command, SW_SHOW included, shows and activates the window.
                w->show();
                w->activateWindow();
                break;
        }
    });
    return wasVisible;
}

bool IsWindowVisible(HWND hwnd) {
    bool v = false;
    OnWidget(hwnd, [&](QWidget* w) { v = w->isVisible(); });
    return v;
}

bool IsZoomed(HWND hwnd) {
    bool v = false;
    OnWidget(hwnd, [&](QWidget* w) { v = w->isMaximized(); });
    return v;
}

bool IsIconic(HWND hwnd) {
    bool v = false;
    OnWidget(hwnd, [&](QWidget* w) { v = w->isMinimized(); });
    return v;
}

bool GetWindowRect(HWND hwnd, RECT* rc) {
    return rc != nullptr &&
           OnWidget(hwnd, [&](QWidget* w) { *rc = detail::ToRect(w->frameGeometry()); });
}

bool GetClientRect(HWND hwnd, RECT* rc) {
    // Client coordinates start at 0,0, so right and bottom hold the width and height.
    return rc != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               *rc = RECT{0, 0, w->width(), w->height()};
           });
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
    return pt != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               const QPoint p = w->mapToGlobal(QPoint(pt->x, pt->y));
               *pt = POINT{p.x(), p.y()};
           });
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
    return pt != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               const QPoint p = w->mapFromGlobal(QPoint(pt->x, pt->y));
               *pt = POINT{p.x(), p.y()};
           });
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return OnWidget(hwnd, [&](QWidget* w) {
        // Only topmost and not-topmost change stacking; HWND_TOP, HWND_BOTTOM and other windows
        // leave the stacking untouched.
        if ((flags & SWP_NOZORDER) == 0 &&
            (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
            const bool top = insertAfter == HWND_TOPMOST;
            if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
                const bool visible = w->isVisible();
                // Qt hides a visible widget when its window flags change, so a window that was
                // showing is shown again.
                w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                if (visible)
                    w->show();
            }
        }
        if ((flags & SWP_NOSIZE) == 0) {
            // A maximised or full-screen window ignores resize, so it is returned to its normal
            // state first.
            if (w->isMaximized() || w->isFullScreen())
                w->showNormal();
            MINMAXINFO info;
            if (CWindowWnd* owner = CWindowWnd::FromHandle(hwnd)) {
                // The owner's WM_GETMINMAXINFO handler fills in the limits; fields it leaves alone
                // stay at their zero defaults and are ignored.
                owner->HandleMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
            }
            // Only raises Qt's maximum, never lowers it. Example: maximum width 800 and
            // ptMaxTrackSize.x 1200 make the limit 1200, so resize can reach 1200.
            if (info.ptMaxTrackSize.x > 0 && w->maximumWidth() < info.ptMaxTrackSize.x) {
                w->setMaximumWidth(info.ptMaxTrackSize.x);
            }
            if (info.ptMaxTrackSize.y > 0 && w->maximumHeight() < info.ptMaxTrackSize.y) {
                w->setMaximumHeight(info.ptMaxTrackSize.y);
            }
            // Negative sizes are clamped to zero before resize.
            w->resize(std::max(cx, 0), std::max(cy, 0));
        }
        if ((flags & SWP_NOMOVE) == 0)
            w->move(x, y);
        if ((flags & SWP_SHOWWINDOW) != 0)
            w->show();
        if ((flags & SWP_HIDEWINDOW) != 0)
            w->hide();
        // Activation happens only when this call also shows the window and does not pass
        // SWP_NOACTIVATE.
        if ((flags & SWP_NOACTIVATE) == 0 && (flags & SWP_SHOWWINDOW) != 0)
            w->activateWindow();
    });
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool) {
    // The repaint flag is ignored; stacking and activation are left as they are.
    return SetWindowPos(hwnd, HWND_TOP, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    return placement != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               placement->showCmd = w->isMinimized()   ? SW_SHOWMINIMIZED
                                    : w->isMaximized() ? SW_SHOWMAXIMIZED
                                                       : SW_SHOWNORMAL;
               // normalGeometry keeps the restore rectangle while the window is maximised,
               // minimised or full screen.
               const QRect normal = (w->isMaximized() || w->isMinimized() || w->isFullScreen())
                                        ? w->normalGeometry()
                                        : w->geometry();
               placement->rcNormalPosition =
                   detail::ToRect(normal.isValid() ? normal : w->geometry());
           });
}

bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    return placement != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               const RECT rc = placement->rcNormalPosition;
               // Geometry is set only after returning to normal so that it becomes the restore
               // rectangle; maximising or minimising afterwards keeps it.
               if (w->isMaximized() || w->isMinimized() || w->isFullScreen())
                   w->showNormal();
               w->setGeometry(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
               if (placement->showCmd == SW_SHOWMAXIMIZED)
                   w->showMaximized();
               else if (placement->showCmd == SW_SHOWMINIMIZED)
                   w->showMinimized();
           });
}

bool SetForegroundWindow(HWND hwnd) {
    return OnWidget(hwnd, [](QWidget* w) {
        w->raise();
        w->activateWindow();
    });
}

bool IsWindowTopmost(HWND hwnd) {
    bool top = false;
    OnWidget(hwnd, [&](QWidget* w) { top = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
    return top;
}

HWND GetParent(HWND hwnd) {
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    // Reads only the window object, so it does not go through the UI thread.
    return w != nullptr ? w->GetParentHWND() : 0;
}

bool GetCursorPos(POINT* pt) {
    if (pt == nullptr)
        return false;
    detail::RunOnUi([&] {
        const QPoint p = QCursor::pos();
        *pt = POINT{p.x(), p.y()};
    });
    // Reports success whenever pt is non-null; there is no failure case.
    return true;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    HMONITOR result = 0;
    detail::RunOnUi([&] {
        const auto screens = QGuiApplication::screens();
        QScreen* screen = nullptr;
        if (QWidget* w = WidgetOf(hwnd))
            screen = w->screen();
        // When the widget has no screen, any flag but MONITOR_DEFAULTTONULL, nearest included,
        // falls back to the primary screen.
        if (screen == nullptr && flags != MONITOR_DEFAULTTONULL)
            screen = QGuiApplication::primaryScreen();
        const auto at = screens.indexOf(screen);
        // The handle is the screen's position plus one, so 0 means no monitor; for example the
        // second screen gives handle 2.
        result = at < 0 ? 0 : static_cast<HMONITOR>(at + 1);
    });
    return result;
}

bool GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    if (info == nullptr || monitor == 0)
        return false;
    bool ok = false;
    detail::RunOnUi([&] {
        const auto screens = QGuiApplication::screens();
        // Undoes MonitorFromWindow's offset; a handle whose screen was since removed falls out of
        // range and returns false.
        const auto index = static_cast<qsizetype>(monitor) - 1;
        if (index < 0 || index >= screens.size())
            return;
        info->rcMonitor = detail::ToRect(screens[index]->geometry());
        info->rcWork = detail::ToRect(screens[index]->availableGeometry());
        // 1 marks the primary screen, the Win32 MONITORINFOF_PRIMARY value.
        info->dwFlags = screens[index] == QGuiApplication::primaryScreen() ? 1 : 0;
        ok = true;
    });
    return ok;
}

int GetSystemMetrics(int index) {
    int value = 0;
    detail::RunOnUi([&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Only the screen width and height come from the primary screen; every other index, border
        // and dialog-frame metrics included, reads 0.
        switch (index) {
            case SM_CXSCREEN:
                value = screen != nullptr ? screen->geometry().width() : 0;
                break;
            case SM_CYSCREEN:
                value = screen != nullptr ? screen->geometry().height() : 0;
                break;
            // Toolkit windows are frameless: no border, no dialog frame.
            default:
                value = 0;
                break;
        }
    });
    return value;
}

bool DestroyWindow(HWND hwnd) {
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    if (w == nullptr)
        return false;
    // Returns true once the window is found; what DestroyWindow does with it is up to the window
    // object.
    w->DestroyWindow();
    return true;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
    // The handle is the address of the DropList built by dropEvent, valid only while WM_DROPFILES
    // is being handled.
    const auto* list = reinterpret_cast<const DropList*>(drop);
    if (list == nullptr)
        return 0;
    // Index 0xFFFFFFFF asks for the number of files, as in Win32.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(list->files.size());
    if (index >= list->files.size())
        return 0;
    const std::string& file = list->files[index];
    if (buffer == nullptr || size == 0)
        return static_cast<UINT>(file.size());
    // Cut at a whole UTF-8 character when the buffer is short.
    size_t n = std::min<size_t>(file.size(), size - 1);
    // UTF-8 continuation bytes have 10 as their top bits; stepping back past them avoids cutting a
    // character. Example: "aé" is 3 bytes and a size of 3 gives n = 2, which lands on a
    // continuation byte, so n becomes 1 and only "a" is copied.
    while (n > 0 && n < file.size() && (static_cast<unsigned char>(file[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, file.data(), n);
    // n is at most size - 1, so the terminator always fits.
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

// Nothing to release: the DropList belongs to dropEvent's stack frame.
void DragFinish(HDROP) {}

bool SetClipboardText(const CDuiString& text) {
    bool ok = false;
    detail::RunOnUi([&] {
        // A missing clipboard leaves the text unset and the function returns false.
        if (QClipboard* clip = QGuiApplication::clipboard()) {
            clip->setText(detail::ToQString(text));
            ok = true;
        }
    });
    return ok;
}

CDuiString GetClipboardText() {
    CDuiString text;
    detail::RunOnUi([&] {
        if (QClipboard* clip = QGuiApplication::clipboard())
            text = detail::FromQString(clip->text());
    });
    return text;
}

}  // namespace DuiLib

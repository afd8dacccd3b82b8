/*
 * Backs each top-level window with a Qt widget and a handle from the platform registry, so
 * messages sent or posted to the handle reach HandleMessage. Create builds the widget on the UI
 * thread, registers the handle, sends WM_CREATE and then shows the window if asked. Closing runs
 * WM_CLOSE through DefWindowProc into DestroyWindow, which sends WM_DESTROY, drops the handle,
 * lets the widget go, ends any ShowModal loop with the Close value and finally calls
 * OnFinalMessage. A shared flag owned by the object lets each step tell, through a weak pointer,
 * whether a handler deleted the window under it.
 */
#include "toolkit/window.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <unordered_map>

#include "toolkit/internal.h"
#include "toolkit/window_events.h"

namespace DuiLib {
namespace {

// The live windows by handle, for FromHandle.
std::unordered_map<HWND, CWindowWnd*>& Windows() {
    static std::unordered_map<HWND, CWindowWnd*> windows;
    return windows;
}

// Takes a window's handle out of the platform's registry and this one.
void ForgetHandle(HWND& hwnd) {
    if (hwnd == 0)
        return;
    zunvo::platform::UnregisterWindow(hwnd);
    Windows().erase(hwnd);
    // Zeroing the caller's handle makes a second call, as from the destructor after DestroyWindow,
    // do nothing.
    hwnd = 0;
}

// Parts a window from its widget, which sends nothing more and is deleted
// once Qt has finished the events under way.
void LetWidgetGo(WindowWidget*& widget) {
    if (widget == nullptr)
        return;
    widget->Detach();
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

}  // namespace

// The nested loop of a running ShowModal, and the value it returns once the
// window is destroyed (which may happen before the loop starts).
struct CWindowWnd::ModalState {
    // Held by both RunModal and modal_, so DestroyWindow can still set result and done after
    // clearing modal_; loop points at RunModal's stack loop only while exec runs.
    QEventLoop* loop = nullptr;
    UINT result = 0;
    bool done = false;
};

// This object is alive_'s only owner, so a weak_ptr copied from it expires exactly when the object
// is destroyed.
CWindowWnd::CWindowWnd() : alive_(std::make_shared<bool>(true)) {}

CWindowWnd::~CWindowWnd() {
    *alive_ = false;
    // Both calls do nothing when DestroyWindow already ran; they clean up a window deleted without
    // being destroyed.
    ForgetHandle(hwnd_);
    LetWidgetGo(widget_);
}

QWidget* CWindowWnd::GetWidget() const {
    return widget_;
}

CWindowWnd* CWindowWnd::FromHandle(HWND hwnd) {
    auto it = Windows().find(hwnd);
    return it == Windows().end() ? nullptr : it->second;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT rc) {
    // RECT holds edges, the other overload a size: {10, 20, 110, 220} becomes x 10, y 20, cx 100,
    // cy 200.
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy, void*) {
    HWND result = 0;
    detail::RunOnUi(
        [&] { result = CreateOnUiThread(hwndParent, pstrName, dwStyle, dwExStyle, x, y, cx, cy); });
    return result;
}

HWND CWindowWnd::CreateOnUiThread(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                                  int x, int y, int cx, int cy) {
    // A second Create returns the existing handle and builds no new widget.
    if (hwnd_ != 0) {
        return hwnd_;
    }
    detail::InstallInputFilter();
    parent_ = hwndParent;
    style_ = dwStyle;
    exStyle_ = dwExStyle;
    // The parent handle gives a Qt parent only when it names a window registered here; otherwise
    // the widget is top-level.
    CWindowWnd* parentWnd = FromHandle(hwndParent);
    QWidget* parentWidget = parentWnd != nullptr ? parentWnd->GetWidget() : nullptr;
    // Every window is frameless whatever its style; the flags chosen below only set how Qt treats
    // it.
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    const bool popup = (dwStyle & WS_POPUP) != 0;
    if (popup && (dwStyle & WS_CAPTION) == 0 && parentWidget != nullptr) {
        // Borderless popups (menus) close when the user clicks elsewhere.
        flags |= Qt::Popup;
    } else if (parentWidget != nullptr) {
        flags |= Qt::Dialog;
    } else {
        flags |= Qt::Window;
    }
    if ((dwExStyle & WS_EX_TOOLWINDOW) != 0 && parentWidget == nullptr)
        flags |= Qt::Tool;
    if ((dwExStyle & WS_EX_TOPMOST) != 0)
        flags |= Qt::WindowStaysOnTopHint;
    widget_ = new WindowWidget(this, parentWidget, flags);
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    widget_->setWindowTitle(QString::fromUtf8(pstrName ? pstrName : ""));
    if (LPCTSTR klass = GetWindowClassName())
        widget_->setObjectName(QString::fromUtf8(klass));
    widget_->setAcceptDrops((dwExStyle & WS_EX_ACCEPTFILES) != 0);
    // Size applies only when both values are given and positive, position only when both are
    // given; otherwise Qt's defaults stand.
    if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT && cx > 0 && cy > 0)
        widget_->resize(cx, cy);
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        widget_->move(x, y);
    // Registered before WM_CREATE, so its handler can already send or post to hwnd_ and FromHandle
    // finds the window.
    hwnd_ = zunvo::platform::RegisterWindow(this);
    Windows()[hwnd_] = this;
    std::weak_ptr<bool> alive = alive_;
    HandleMessage(WM_CREATE, 0, 0);
    // The WM_CREATE handler may have deleted the object (alive expired) or destroyed the window
    // (hwnd_ zeroed); either way Create reports 0 and touches nothing more.
    if (alive.expired() || hwnd_ == 0) {
        return 0;
    }
    if ((dwStyle & WS_VISIBLE) != 0 && widget_ != nullptr) {
        widget_->show();
    }
    return hwnd_;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    detail::RunOnUi([&] {
        if (widget_ == nullptr)
            return;
        if (!bShow) {
            widget_->hide();
            return;
        }
        if (widget_->isMinimized())
            widget_->showNormal();
        widget_->show();
        if (bTakeFocus) {
            widget_->raise();
            widget_->activateWindow();
        }
    });
}

UINT CWindowWnd::ShowModal() {
    UINT result = 0;
    detail::RunOnUi([&] { result = RunModal(); });
    return result;
}

UINT CWindowWnd::RunModal() {
    // Not created or already destroyed: returns UINT's maximum.
    if (widget_ == nullptr || hwnd_ == 0) {
        return static_cast<UINT>(-1);
    }
    auto state = std::make_shared<ModalState>();
    modal_ = state;
    const bool wasVisible = widget_->isVisible();
    // Qt applies a new modality to a visible window only after it is hidden and shown again.
    if (wasVisible)
        widget_->hide();
    // With a parent widget only that window chain is blocked; a top-level window blocks the whole
    // application.
    widget_->setWindowModality(widget_->parentWidget() != nullptr ? Qt::WindowModal
                                                                  : Qt::ApplicationModal);
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
    // The window may already be gone (closed while being shown).
    if (!state->done) {
        // Skipped when showing already led to DestroyWindow, which set done; otherwise exec runs
        // until DestroyWindow calls quit.
        QEventLoop loop;
        state->loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        state->loop = nullptr;
    }
    // result is modalResult_: the Close value, 0 after SC_CLOSE, or IDOK if no WM_CLOSE came
    // first.
    return state->result;
}

void CWindowWnd::Close(UINT nRet) {
    // Posted, so Close returns at once and the window goes when the message is handled.
    PostMessage(WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
    detail::RunOnUi([&] {
        if (widget_ == nullptr)
            return;
        QRect area;
        QWidget* parent = widget_->parentWidget();
        // Centering area, in order: the visible window named by parent_, the visible parent
        // widget's top-level window, then the widget's screen or the primary screen.
        if (CWindowWnd* owner = FromHandle(parent_);
            owner != nullptr && owner->GetWidget() != nullptr && owner->GetWidget()->isVisible()) {
            area = owner->GetWidget()->frameGeometry();
        } else if (parent != nullptr && parent->isVisible()) {
            area = parent->window()->frameGeometry();
        } else {
            QScreen* screen =
                widget_->screen() != nullptr ? widget_->screen() : QGuiApplication::primaryScreen();
            if (screen != nullptr)
                area = screen->availableGeometry();
        }
        if (area.isEmpty())
            return;
        QRect g = widget_->frameGeometry();
        g.moveCenter(area.center());
        if (QScreen* screen = QGuiApplication::screenAt(area.center())) {
            const QRect work = screen->availableGeometry();
            // Right and bottom are pulled in before left and top, so a window larger than the work
            // area keeps its top-left corner visible. Example: work area 0–1919, a 400-wide window
            // centred at x 1900 spans 1700–2099 and moves to 1520–1919.
            if (g.right() > work.right())
                g.moveRight(work.right());
            if (g.bottom() > work.bottom())
                g.moveBottom(work.bottom());
            if (g.left() < work.left())
                g.moveLeft(work.left());
            if (g.top() < work.top())
                g.moveTop(work.top());
        }
        widget_->move(g.topLeft());
    });
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return zunvo::platform::SendMessage(hwnd_, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return zunvo::platform::PostMessage(hwnd_, uMsg, wParam, lParam) ? 1 : 0;
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    detail::RunOnUi([&] {
        if (widget_ == nullptr)
            return;
        // A negative value keeps that dimension: ResizeClient(-1, 300) keeps the width and sets
        // the height to 300.
        widget_->resize(cx < 0 ? widget_->width() : cx, cy < 0 ? widget_->height() : cy);
    });
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(uMsg, wParam, lParam);
}

LRESULT CWindowWnd::DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM) {
    switch (uMsg) {
        case WM_CLOSE:
            modalResult_ = static_cast<UINT>(wParam);
            DestroyWindow();
            return 0;
        case WM_SYSCOMMAND:
            if (widget_ == nullptr)
                return 0;
            // Win32 reserves the low four bits of the command, so they are masked before
            // comparing.
            switch (wParam & 0xFFF0) {
                case SC_MINIMIZE:
                    widget_->showMinimized();
                    break;
                case SC_MAXIMIZE:
                    widget_->showMaximized();
                    break;
                case SC_RESTORE:
                    if (widget_->isMinimized() || widget_->isMaximized())
                        widget_->showNormal();
                    break;
                case SC_CLOSE:
                    // Goes through HandleMessage so overrides see the close; wParam 0 makes a
                    // running ShowModal return 0.
                    HandleMessage(WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_NCHITTEST:
            return HTCLIENT;
        default:
            return 0;
    }
}

void CWindowWnd::DestroyWindow() {
    if (!detail::OnUiThread()) {
        detail::RunOnUi([this] { DestroyWindow(); });
        return;
    }
    // destroying_ stops a WM_DESTROY handler that closes or destroys again from repeating the
    // teardown; hwnd_ 0 means never created or already gone.
    if (destroying_ || hwnd_ == 0) {
        return;
    }
    destroying_ = true;
    std::weak_ptr<bool> alive = alive_;
    HandleMessage(WM_DESTROY, 0, 0);
    // A WM_DESTROY handler that deleted the object ends the teardown here.
    if (alive.expired())
        return;
    // Kept because ForgetHandle zeroes hwnd_, yet OnFinalMessage gets the old handle.
    const HWND hwnd = hwnd_;
    ForgetHandle(hwnd_);
    // Hidden while still attached, so the window hears WM_SHOWWINDOW.
    if (widget_ != nullptr)
        widget_->hide();
    LetWidgetGo(widget_);
    std::shared_ptr<ModalState> modal = modal_;
    modal_.reset();
    if (modal) {
        modal->result = modalResult_;
        modal->done = true;
        // A loop not yet started is skipped through done instead.
        if (modal->loop != nullptr)
            modal->loop->quit();
    }
    // Cleared before OnFinalMessage, which may delete this; nothing touches members after it.
    destroying_ = false;
    OnFinalMessage(hwnd);
}

// Empty by default, so the object outlives its destruction and, with hwnd_ and widget_ cleared,
// can be created again.
void CWindowWnd::OnFinalMessage(HWND) {}

}  // namespace DuiLib

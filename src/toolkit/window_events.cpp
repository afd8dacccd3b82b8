/*
 * Turns Qt events on a toolkit window's top-level widget into the Win32-style messages that its
 * CWindowWnd owner handles. WindowWidget overrides Qt's event handlers and forwards each one
 * through Send to the owner's HandleMessage. A left press first asks WM_NCHITTEST where it landed.
 * A caption or border answer then starts a system move or resize, or a manual one whose state
 * (drag_, pressGlobal_, startGeometry_) is kept from press through move to release. An
 * application-wide InputFilter sees key presses and mouse events inside any such window before the
 * target widget does. It hands keys to the paint manager's PreMessageHandler, mouse positions to
 * SetMousePos and WM_MOUSEMOVE, and updates the sizing cursor over the window's own area.
 */
#include "toolkit/window_events.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "toolkit/internal.h"

namespace DuiLib {
namespace {

// The virtual-key code of a key press; 0 for keys windows are not told about.
WPARAM VirtualKey(const QKeyEvent* e) {
    // Searched in order on each key press; both the main Return key and the keypad Enter key give
    // VK_RETURN.
    static const std::pair<int, WPARAM> kKeys[] = {
        {Qt::Key_Return, zunvo::platform::VK_RETURN},
        {Qt::Key_Enter, zunvo::platform::VK_RETURN},
        {Qt::Key_Escape, zunvo::platform::VK_ESCAPE},
        {Qt::Key_Space, zunvo::platform::VK_SPACE},
        {Qt::Key_Left, zunvo::platform::VK_LEFT},
        {Qt::Key_Up, zunvo::platform::VK_UP},
        {Qt::Key_Right, zunvo::platform::VK_RIGHT},
        {Qt::Key_Down, zunvo::platform::VK_DOWN},
        {Qt::Key_Backspace, VK_BACK},
        {Qt::Key_Tab, VK_TAB},
        {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Alt, VK_MENU},
        {Qt::Key_PageUp, VK_PRIOR},
        {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME},
        {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_Delete, VK_DELETE},
    };
    const int key = e->key();
    for (const auto& [qtKey, vk] : kKeys) {
        if (key == qtKey)
            return vk;
    }
    // The function keys are contiguous in both code sets, so Qt::Key_F5 is Key_F1 + 4 and gives
    // VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<WPARAM>(key - Qt::Key_F1);
    // Letters and digits: Qt's key codes are their upper-case ASCII values,
    // as the virtual-key codes are.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<WPARAM>(key);
    }
    // Callers treat 0 as "drop this key": keyPressEvent sends nothing and InputFilter lets the
    // event through untouched.
    return 0;
}

// The edges of the window a WM_NCHITTEST answer names; none for the
// caption, the client area and the rest.
Qt::Edges EdgesOfHit(LRESULT hit) {
    // Only the eight border answers map to edges; HTCAPTION, HTCLIENT and any other value fall
    // through to the empty set.
    static const std::pair<LRESULT, Qt::Edges> kEdges[] = {
        {HTLEFT, Qt::LeftEdge},
        {HTRIGHT, Qt::RightEdge},
        {HTTOP, Qt::TopEdge},
        {HTBOTTOM, Qt::BottomEdge},
        {HTTOPLEFT, Qt::TopEdge | Qt::LeftEdge},
        {HTTOPRIGHT, Qt::TopEdge | Qt::RightEdge},
        {HTBOTTOMLEFT, Qt::BottomEdge | Qt::LeftEdge},
        {HTBOTTOMRIGHT, Qt::BottomEdge | Qt::RightEdge},
    };
    for (const auto& [answer, edges] : kEdges) {
        if (hit == answer)
            return edges;
    }
    return {};
}

// The cursor that shows the window can be resized by dragging edges; the
// arrow when there are none.
Qt::CursorShape SizingCursor(Qt::Edges edges) {
    // Each axis is tested separately, so a corner sets both flags and takes the diagonal branch.
    const bool horizontal = (edges & (Qt::LeftEdge | Qt::RightEdge)) != Qt::Edges();
    const bool vertical = (edges & (Qt::TopEdge | Qt::BottomEdge)) != Qt::Edges();
    if (horizontal && vertical) {
        // Top-left and bottom-right form the falling diagonal (SizeFDiagCursor); top-right and
        // bottom-left get SizeBDiagCursor.
        const bool falling =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

// Packs a point the way MAKELPARAM does; OnNcHitTest reads screen points back with GET_X_LPARAM
// and GET_Y_LPARAM.
LPARAM PointParam(const QPoint& p) {
    return MAKELPARAM(p.x(), p.y());
}

// The skin's dark colours for a palette's window, text, button and tooltip
// roles, so Qt's own pop-ups (tooltips, menus) match the skin.
constexpr QRgb kDarkBackground = 0xFF1B1C21;
constexpr QRgb kDarkSurface = 0xFF2D3038;
constexpr QRgb kLightText = 0xFFE8E9EC;
constexpr QRgb kAccent = 0xFF3BA7F5;

}  // namespace

WindowWidget::WindowWidget(CWindowWnd* owner, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner_(owner) {
    // Tracking without a pressed button makes mouseMoveEvent and InputFilter see plain hovering
    // too, not just drags.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    // Without auto-fill, the palette's Window colour set below would not paint the widget's
    // background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(kDarkBackground));
    pal.setColor(QPalette::WindowText, QColor(kLightText));
    pal.setColor(QPalette::Base, QColor(kDarkSurface));
    pal.setColor(QPalette::Text, QColor(kLightText));
    pal.setColor(QPalette::Button, QColor(kDarkSurface));
    pal.setColor(QPalette::ButtonText, QColor(kLightText));
    pal.setColor(QPalette::Highlight, QColor(kAccent));
    pal.setColor(QPalette::ToolTipBase, QColor(kDarkSurface));
    pal.setColor(QPalette::ToolTipText, QColor(kLightText));
    setPalette(pal);
}

LRESULT WindowWidget::Send(UINT msg, WPARAM w, LPARAM l) {
    // owner_ is null after Detach, so messages raised while the owner is being torn down are
    // dropped and answer 0.
    return owner_ != nullptr ? owner_->HandleMessage(msg, w, l) : 0;
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // While the owner is destroying itself, or is gone, the close must go ahead, so Qt is allowed
    // to close the widget.
    if (owner_ == nullptr || owner_->destroying_) {
        e->accept();
        return;
    }
    // The window decides (OnClose); the default handling destroys it.
    e->ignore();
    // Ignoring first keeps the widget open; the owner closes it later, or never, depending on how
    // it handles WM_CLOSE.
    Send(WM_CLOSE, 0, 0);
}

// WM_SIZE's wParam: 2 maximised, 1 minimised, 0 otherwise.
void WindowWidget::SendSize() {
    // Maximised is tested before minimised, so the value is exactly one of 2, 1 or 0; OnSize
    // relies on 2 and 0.
    const WPARAM type = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    Send(WM_SIZE, type, MAKELPARAM(width(), height()));
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    SendSize();
}

void WindowWidget::changeEvent(QEvent* e) {
    // The base handler runs first so that isMaximized and isActiveWindow already reflect the new
    // state when the owner is told.
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        SendSize();
    } else if (e->type() == QEvent::ActivationChange) {
        // Window activation, not keyboard focus inside the window, is what the owner sees as
        // gaining or losing focus.
        Send(isActiveWindow() ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
    }
}

void WindowWidget::showEvent(QShowEvent*) {
    Send(WM_SHOWWINDOW, 1, 0);
}

void WindowWidget::hideEvent(QHideEvent*) {
    Send(WM_SHOWWINDOW, 0, 0);
}

void WindowWidget::keyPressEvent(QKeyEvent* e) {
    const WPARAM vk = VirtualKey(e);
    // This runs only for keys InputFilter let through, that is, keys PreMessageHandler did not
    // consume.
    if (vk != 0)
        Send(WM_KEYDOWN, vk, 0);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || owner_ == nullptr)
        return;
    const QPoint global = e->globalPosition().toPoint();
    // The owner's WM_NCHITTEST handler may destroy this widget; the guard stops the method from
    // touching members of a deleted object.
    QPointer<WindowWidget> self(this);
    const LRESULT hit = Send(WM_NCHITTEST, 0, PointParam(global));
    if (!self)
        return;
    if (hit == HTCAPTION) {
        // startSystemMove returns false where the platform cannot move windows itself; the manual
        // move in mouseMoveEvent then takes over.
        if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
            drag_ = Drag::Move;
            pressGlobal_ = global;
            startGeometry_ = geometry();
        }
        return;
    }
    const Qt::Edges edges = EdgesOfHit(hit);
    // A press outside every border and the caption is an ordinary click on the window's content.
    if (edges == Qt::Edges()) {
        Send(WM_LBUTTONDOWN, 1, PointParam(e->position().toPoint()));
        return;
    }
    // Same fallback as the caption: a manual resize of the recorded edges when the system cannot
    // resize.
    if (windowHandle() == nullptr || !windowHandle()->startSystemResize(edges)) {
        drag_ = Drag::Resize;
        edges_ = edges;
        pressGlobal_ = global;
        startGeometry_ = geometry();
    }
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    // pressGlobal_ is only meaningful during a manual drag; with drag_ None the delta is computed
    // but unused.
    const QPoint delta = global - pressGlobal_;
    if (drag_ == Drag::Move) {
        move(startGeometry_.topLeft() + delta);
    } else if (drag_ == Drag::Resize) {
        QRect g = startGeometry_;
        if (edges_ & Qt::LeftEdge)
            g.setLeft(std::min(g.left() + delta.x(), g.right() - minimumWidth() + 1));
        if (edges_ & Qt::RightEdge)
            g.setRight(g.right() + delta.x());
        if (edges_ & Qt::TopEdge)
            g.setTop(std::min(g.top() + delta.y(), g.bottom() - minimumHeight() + 1));
        if (edges_ & Qt::BottomEdge)
            g.setBottom(g.bottom() + delta.y());
        setGeometry(g);
    }
}

void WindowWidget::mouseReleaseEvent(QMouseEvent*) {
    // Any release ends a manual drag; system moves and resizes never set drag_, so this is
    // harmless for them.
    drag_ = Drag::None;
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || owner_ == nullptr)
        return;
    QPointer<WindowWidget> self(this);
    const LRESULT hit = Send(WM_NCHITTEST, 0, PointParam(e->globalPosition().toPoint()));
    if (!self)
        return;
    // Double-clicking the caption toggles maximise only for windows whose style includes
    // WS_MAXIMIZEBOX; double-clicks on the border do nothing.
    if (hit == HTCAPTION && (owner_->GetStyle() & WS_MAXIMIZEBOX) != 0) {
        Send(WM_SYSCOMMAND, isMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
    } else if (hit == HTCLIENT) {
        Send(WM_LBUTTONDBLCLK, 1, PointParam(e->position().toPoint()));
    }
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* e) {
    // Only URL drags are accepted, so text or other payloads show a refused cursor and never reach
    // dropEvent.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void WindowWidget::dropEvent(QDropEvent* e) {
    DropList list;
    for (const QUrl& url : e->mimeData()->urls()) {
        // Local files become local paths and other URLs their text form, both stored as UTF-8 for
        // DragQueryFileA.
        list.files.push_back(
            (url.isLocalFile() ? url.toLocalFile() : url.toString()).toUtf8().toStdString());
    }
    // A drop with no URLs is left unaccepted and sends nothing.
    if (list.files.empty())
        return;
    e->acceptProposedAction();
    // list lives in this stack frame, so the handle is valid only until Send returns; DragFinish
    // therefore has nothing to free.
    Send(WM_DROPFILES, reinterpret_cast<WPARAM>(&list), 0);
}

namespace {

// Sees every key press and mouse move of toolkit windows before the widget
// under focus: keys go through the window's message filters first (as
// WM_KEYDOWN with virtual-key codes), and the mouse position is tracked.
class InputFilter : public QObject {
public:
    static void Install() {
        // The static pointer means the filter is installed once per process; a call made before
        // the application object exists does nothing and a later call installs it.
        static InputFilter* filter = nullptr;
        if (filter == nullptr && QCoreApplication::instance() != nullptr) {
            // Parented to the application object, so the filter is deleted along with it.
            filter = new InputFilter(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(filter);
            // Tooltips are the one pop-up every window shows: dark like the skin.
            QPalette tips = QToolTip::palette();
            tips.setColor(QPalette::ToolTipBase, QColor(kDarkSurface));
            tips.setColor(QPalette::ToolTipText, QColor(kLightText));
            tips.setColor(QPalette::Window, QColor(kDarkSurface));
            tips.setColor(QPalette::WindowText, QColor(kLightText));
            QToolTip::setPalette(tips);
        }
    }

protected:
    explicit InputFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // A release ends the press before it: the next press may reuse its address.
        if (type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease) {
            // The pointer is only ever compared and never dereferenced; clearing it here stops a
            // new event at a reused address from being mistaken for the old one.
            lastEvent_ = nullptr;
            return false;
        }
        // Only key presses, mouse moves and mouse presses are acted on; every other event passes
        // straight through.
        if (type != QEvent::KeyPress && type != QEvent::MouseMove &&
            type != QEvent::MouseButtonPress) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr)
            return false;
        // Any child widget counts: its top-level window must be a WindowWidget that still has an
        // owner.
        auto* window = dynamic_cast<WindowWidget*>(widget->window());
        if (window == nullptr || window->Owner() == nullptr)
            return false;
        // An event travelling up the parents is seen once.
        if (event == lastEvent_)
            return false;
        lastEvent_ = event;
        CWindowWnd* owner = window->Owner();
        // A window whose paint manager cannot be found still gets WM_MOUSEMOVE, but its key
        // presses go unfiltered.
        CPaintManagerUI* manager = CPaintManagerUI::FromWindow(owner->GetHWND());
        if (type == QEvent::KeyPress) {
            const WPARAM vk = VirtualKey(static_cast<QKeyEvent*>(event));
            if (vk == 0 || manager == nullptr)
                return false;
            LRESULT result = 0;
            // A true answer from the message filters consumes the key, so the focused widget and
            // keyPressEvent never see it.
            return manager->PreMessageHandler(WM_KEYDOWN, vk, 0, result);
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Points are mapped to the top-level window's coordinates, not the child's, because
        // controls are laid out in window coordinates.
        const QPoint client = window->mapFromGlobal(mouse->globalPosition().toPoint());
        if (manager != nullptr)
            manager->SetMousePos(POINT{client.x(), client.y()});
        // Presses only update the stored mouse position; the press itself reaches the widget's own
        // handler.
        if (type != QEvent::MouseMove)
            return false;
        // Moves over child widgets reach the owner too; returning false still lets the widget's
        // own mouseMoveEvent run its manual drag.
        window->Send(WM_MOUSEMOVE, mouse->buttons() & Qt::LeftButton ? MK_LBUTTON : 0,
                     PointParam(client));
        if (widget == window) {
            // Over the window's own area (not a control): show the sizing
            // cursor along the sizing border.
            const LRESULT hit =
                window->Send(WM_NCHITTEST, 0, PointParam(mouse->globalPosition().toPoint()));
            const Qt::CursorShape shape = SizingCursor(EdgesOfHit(hit));
            // The cursor is only set when its shape changes, so a move within one zone does no
            // extra work.
            if (window->cursor().shape() != shape)
                window->setCursor(shape);
        }
        return false;
    }

private:
    QEvent* lastEvent_ = nullptr;
};

}  // namespace

namespace detail {
void InstallInputFilter() {
    // Wraps the class in an anonymous namespace so the header only needs to expose this function.
    InputFilter::Install();
}
}  // namespace detail

}  // namespace DuiLib

#include "toolkit/window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <unordered_map>

#include "toolkit/container.h"
#include "toolkit/internal.h"
#include "toolkit/label.h"

namespace DuiLib {

using zunvo::platform::SC_CLOSE;
using zunvo::platform::SC_MAXIMIZE;
using zunvo::platform::SC_MINIMIZE;
using zunvo::platform::SC_RESTORE;
using zunvo::platform::WM_CLOSE;
using zunvo::platform::WM_CREATE;
using zunvo::platform::WM_DESTROY;
using zunvo::platform::WM_DROPFILES;
using zunvo::platform::WM_GETMINMAXINFO;
using zunvo::platform::WM_KEYDOWN;
using zunvo::platform::WM_KILLFOCUS;
using zunvo::platform::WM_LBUTTONDBLCLK;
using zunvo::platform::WM_LBUTTONDOWN;
using zunvo::platform::WM_MOUSEMOVE;
using zunvo::platform::WM_NCHITTEST;
using zunvo::platform::WM_SETFOCUS;
using zunvo::platform::WM_SHOWWINDOW;
using zunvo::platform::WM_SIZE;
using zunvo::platform::WM_SYSCOMMAND;

namespace {

std::unordered_map<HWND, CWindowWnd*>& Windows() {
    static std::unordered_map<HWND, CWindowWnd*> windows;
    return windows;
}

WPARAM VirtualKey(const QKeyEvent* e) {
    const int key = e->key();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return zunvo::platform::VK_RETURN;
        case Qt::Key_Escape:
            return zunvo::platform::VK_ESCAPE;
        case Qt::Key_Space:
            return zunvo::platform::VK_SPACE;
        case Qt::Key_Left:
            return zunvo::platform::VK_LEFT;
        case Qt::Key_Up:
            return zunvo::platform::VK_UP;
        case Qt::Key_Right:
            return zunvo::platform::VK_RIGHT;
        case Qt::Key_Down:
            return zunvo::platform::VK_DOWN;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<WPARAM>(key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<WPARAM>(key);
    }
    return 0;
}

LPARAM PointParam(const QPoint& p) {
    return MAKELPARAM(p.x(), p.y());
}

struct DropList {
    std::vector<std::string> files;
};

}  // namespace

struct CWindowWnd::ModalState {
    QEventLoop* loop = nullptr;
    UINT result = 0;
    bool done = false;
};

// The top-level widget of a toolkit window: turns Qt's window events into
// the window's messages.
class WindowWidget : public QWidget {
public:
    WindowWidget(CWindowWnd* owner, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), owner_(owner) {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover, true);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x1B, 0x1C, 0x21));
        pal.setColor(QPalette::WindowText, QColor(0xE8, 0xE9, 0xEC));
        pal.setColor(QPalette::Base, QColor(0x2D, 0x30, 0x38));
        pal.setColor(QPalette::Text, QColor(0xE8, 0xE9, 0xEC));
        pal.setColor(QPalette::Button, QColor(0x2D, 0x30, 0x38));
        pal.setColor(QPalette::ButtonText, QColor(0xE8, 0xE9, 0xEC));
        pal.setColor(QPalette::Highlight, QColor(0x3B, 0xA7, 0xF5));
        pal.setColor(QPalette::ToolTipBase, QColor(0x2D, 0x30, 0x38));
        pal.setColor(QPalette::ToolTipText, QColor(0xE8, 0xE9, 0xEC));
        setPalette(pal);
    }
    void Detach() { owner_ = nullptr; }
    CWindowWnd* Owner() const { return owner_; }

    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) {
        return owner_ != nullptr ? owner_->HandleMessage(msg, w, l) : 0;
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        if (owner_ == nullptr || owner_->destroying_) {
            e->accept();
            return;
        }
        // The window decides (OnClose); the default destroys it.
        e->ignore();
        QPointer<WindowWidget> self(this);
        Send(WM_CLOSE, 0, 0);
    }
    void resizeEvent(QResizeEvent*) override {
        WPARAM type = isMaximized() ? 2 : isMinimized() ? 1 : 0;
        Send(WM_SIZE, type, MAKELPARAM(width(), height()));
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange) {
            WPARAM type = isMaximized() ? 2 : isMinimized() ? 1 : 0;
            Send(WM_SIZE, type, MAKELPARAM(width(), height()));
        } else if (e->type() == QEvent::ActivationChange) {
            Send(isActiveWindow() ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        }
    }
    void showEvent(QShowEvent*) override { Send(WM_SHOWWINDOW, 1, 0); }
    void hideEvent(QHideEvent*) override { Send(WM_SHOWWINDOW, 0, 0); }
    void keyPressEvent(QKeyEvent* e) override {
        const WPARAM vk = VirtualKey(e);
        if (vk != 0)
            Send(WM_KEYDOWN, vk, 0);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || owner_ == nullptr)
            return;
        const QPoint global = e->globalPosition().toPoint();
        QPointer<WindowWidget> self(this);
        const LRESULT hit = Send(WM_NCHITTEST, 0, PointParam(global));
        if (!self)
            return;
        Qt::Edges edges;
        switch (hit) {
            case HTCAPTION:
                if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
                    drag_ = Drag::Move;
                    pressGlobal_ = global;
                    startGeometry_ = geometry();
                }
                return;
            case HTLEFT:
                edges = Qt::LeftEdge;
                break;
            case HTRIGHT:
                edges = Qt::RightEdge;
                break;
            case HTTOP:
                edges = Qt::TopEdge;
                break;
            case HTBOTTOM:
                edges = Qt::BottomEdge;
                break;
            case HTTOPLEFT:
                edges = Qt::TopEdge | Qt::LeftEdge;
                break;
            case HTTOPRIGHT:
                edges = Qt::TopEdge | Qt::RightEdge;
                break;
            case HTBOTTOMLEFT:
                edges = Qt::BottomEdge | Qt::LeftEdge;
                break;
            case HTBOTTOMRIGHT:
                edges = Qt::BottomEdge | Qt::RightEdge;
                break;
            default:
                Send(WM_LBUTTONDOWN, 1, PointParam(e->position().toPoint()));
                return;
        }
        if (windowHandle() == nullptr || !windowHandle()->startSystemResize(edges)) {
            drag_ = Drag::Resize;
            edges_ = edges;
            pressGlobal_ = global;
            startGeometry_ = geometry();
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint global = e->globalPosition().toPoint();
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
    void mouseReleaseEvent(QMouseEvent*) override { drag_ = Drag::None; }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || owner_ == nullptr)
            return;
        QPointer<WindowWidget> self(this);
        const LRESULT hit = Send(WM_NCHITTEST, 0, PointParam(e->globalPosition().toPoint()));
        if (!self)
            return;
        if (hit == HTCAPTION && (owner_->GetStyle() & WS_MAXIMIZEBOX) != 0) {
            Send(WM_SYSCOMMAND, isMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
        } else if (hit == HTCLIENT) {
            Send(WM_LBUTTONDBLCLK, 1, PointParam(e->position().toPoint()));
        }
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        DropList list;
        for (const QUrl& url : e->mimeData()->urls()) {
            list.files.push_back(
                (url.isLocalFile() ? url.toLocalFile() : url.toString()).toUtf8().toStdString());
        }
        if (list.files.empty())
            return;
        e->acceptProposedAction();
        Send(WM_DROPFILES, reinterpret_cast<WPARAM>(&list), 0);
    }

private:
    enum class Drag { None, Move, Resize };
    CWindowWnd* owner_;
    Drag drag_ = Drag::None;
    Qt::Edges edges_;
    QPoint pressGlobal_;
    QRect startGeometry_;
};

namespace {

// Sees every key press and mouse move of toolkit windows before the widget
// under focus: keys go through the window's message filters first (as
// WM_KEYDOWN with virtual-key codes), and the mouse position is tracked.
class InputFilter : public QObject {
public:
    static void Install() {
        static InputFilter* filter = nullptr;
        if (filter == nullptr && QCoreApplication::instance() != nullptr) {
            filter = new InputFilter(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(filter);
            // Tooltips are the one pop-up every window shows: dark like the skin.
            QPalette tips = QToolTip::palette();
            tips.setColor(QPalette::ToolTipBase, QColor(0x2D, 0x30, 0x38));
            tips.setColor(QPalette::ToolTipText, QColor(0xE8, 0xE9, 0xEC));
            tips.setColor(QPalette::Window, QColor(0x2D, 0x30, 0x38));
            tips.setColor(QPalette::WindowText, QColor(0xE8, 0xE9, 0xEC));
            QToolTip::setPalette(tips);
        }
    }

protected:
    explicit InputFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // A release ends the press before it: the next press may reuse its address.
        if (type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease) {
            lastEvent_ = nullptr;
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::MouseMove &&
            type != QEvent::MouseButtonPress) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr)
            return false;
        auto* window = dynamic_cast<WindowWidget*>(widget->window());
        if (window == nullptr || window->Owner() == nullptr)
            return false;
        // An event travelling up the parents is seen once.
        if (event == lastEvent_)
            return false;
        lastEvent_ = event;
        CWindowWnd* owner = window->Owner();
        CPaintManagerUI* manager = CPaintManagerUI::FromWindow(owner->GetHWND());
        if (type == QEvent::KeyPress) {
            const WPARAM vk = VirtualKey(static_cast<QKeyEvent*>(event));
            if (vk == 0 || manager == nullptr)
                return false;
            LRESULT result = 0;
            return manager->PreMessageHandler(WM_KEYDOWN, vk, 0, result);
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint client = window->mapFromGlobal(mouse->globalPosition().toPoint());
        if (manager != nullptr)
            manager->SetMousePos(POINT{client.x(), client.y()});
        if (type == QEvent::MouseMove && widget != window) {
            window->Send(WM_MOUSEMOVE, mouse->buttons() & Qt::LeftButton ? MK_LBUTTON : 0,
                         PointParam(client));
        } else if (type == QEvent::MouseMove) {
            window->Send(WM_MOUSEMOVE, mouse->buttons() & Qt::LeftButton ? MK_LBUTTON : 0,
                         PointParam(client));
            // Show the sizing cursor along the sizing border.
            const LRESULT hit =
                window->Send(WM_NCHITTEST, 0, PointParam(mouse->globalPosition().toPoint()));
            Qt::CursorShape shape = Qt::ArrowCursor;
            if (hit == HTLEFT || hit == HTRIGHT)
                shape = Qt::SizeHorCursor;
            else if (hit == HTTOP || hit == HTBOTTOM)
                shape = Qt::SizeVerCursor;
            else if (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT)
                shape = Qt::SizeFDiagCursor;
            else if (hit == HTTOPRIGHT || hit == HTBOTTOMLEFT)
                shape = Qt::SizeBDiagCursor;
            if (window->cursor().shape() != shape)
                window->setCursor(shape);
        }
        return false;
    }

private:
    QEvent* lastEvent_ = nullptr;
    QPointer<QWidget> lastReceiver_;
};

}  // namespace

CWindowWnd::CWindowWnd() : alive_(std::make_shared<bool>(true)) {}

CWindowWnd::~CWindowWnd() {
    *alive_ = false;
    if (hwnd_ != 0) {
        zunvo::platform::UnregisterWindow(hwnd_);
        Windows().erase(hwnd_);
        hwnd_ = 0;
    }
    if (widget_ != nullptr) {
        widget_->Detach();
        widget_->hide();
        widget_->deleteLater();
        widget_ = nullptr;
    }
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
    if (hwnd_ != 0) {
        return hwnd_;
    }
    InputFilter::Install();
    parent_ = hwndParent;
    style_ = dwStyle;
    exStyle_ = dwExStyle;
    CWindowWnd* parentWnd = FromHandle(hwndParent);
    QWidget* parentWidget = parentWnd != nullptr ? parentWnd->GetWidget() : nullptr;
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
    if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT && cx > 0 && cy > 0)
        widget_->resize(cx, cy);
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        widget_->move(x, y);
    hwnd_ = zunvo::platform::RegisterWindow(this);
    Windows()[hwnd_] = this;
    std::weak_ptr<bool> alive = alive_;
    HandleMessage(WM_CREATE, 0, 0);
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
    if (widget_ == nullptr || hwnd_ == 0) {
        return static_cast<UINT>(-1);
    }
    auto state = std::make_shared<ModalState>();
    modal_ = state;
    const bool wasVisible = widget_->isVisible();
    if (wasVisible)
        widget_->hide();
    widget_->setWindowModality(widget_->parentWidget() != nullptr ? Qt::WindowModal
                                                                  : Qt::ApplicationModal);
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
    // The window may already be gone (closed while being shown).
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        state->loop = nullptr;
    }
    return state->result;
}

void CWindowWnd::Close(UINT nRet) {
    PostMessage(WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
    detail::RunOnUi([&] {
        if (widget_ == nullptr)
            return;
        QRect area;
        QWidget* parent = widget_->parentWidget();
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
    if (destroying_ || hwnd_ == 0) {
        return;
    }
    destroying_ = true;
    std::weak_ptr<bool> alive = alive_;
    HandleMessage(WM_DESTROY, 0, 0);
    if (alive.expired())
        return;
    const HWND hwnd = hwnd_;
    zunvo::platform::UnregisterWindow(hwnd);
    Windows().erase(hwnd);
    hwnd_ = 0;
    if (widget_ != nullptr) {
        widget_->hide();
        widget_->Detach();
        widget_->deleteLater();
        widget_ = nullptr;
    }
    std::shared_ptr<ModalState> modal = modal_;
    modal_.reset();
    if (modal) {
        modal->result = modalResult_;
        modal->done = true;
        if (modal->loop != nullptr)
            modal->loop->quit();
    }
    destroying_ = false;
    OnFinalMessage(hwnd);
}

void CWindowWnd::OnFinalMessage(HWND) {}

// Message maps.

const DUI_MSGMAP* CNotifyPump::GetThisMessageMap() {
    static const DUI_MSGMAP_ENTRY entries[] = {{nullptr, nullptr, nullptr}};
    static const DUI_MSGMAP map{nullptr, entries};
    return &map;
}

const DUI_MSGMAP* CNotifyPump::GetMessageMap() const {
    return GetThisMessageMap();
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
    const CDuiString name = msg.pSender != nullptr ? msg.pSender->GetName() : CDuiString();
    // A row naming the sender wins over a type-only row, anywhere in the chain.
    for (int pass = 0; pass < 2; ++pass) {
        for (const DUI_MSGMAP* map = GetMessageMap(); map != nullptr;
             map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
            for (const DUI_MSGMAP_ENTRY* e = map->lpEntries; e != nullptr && e->pfn != nullptr;
                 ++e) {
                if (e->sMsgType == nullptr || msg.sType != e->sMsgType)
                    continue;
                const bool named = e->sCtrlName != nullptr && *e->sCtrlName != '\0';
                if (pass == 0 && named && name == e->sCtrlName) {
                    (this->*(e->pfn))(msg);
                    return true;
                }
                if (pass == 1 && !named) {
                    (this->*(e->pfn))(msg);
                    return true;
                }
            }
        }
    }
    return false;
}

// WindowImplBase.

DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
DUI_END_MESSAGE_MAP()

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::OnFinalMessage(HWND) {
    m_PaintManager.RemoveMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    // The controls stay until the window object goes, so a caller can still
    // read what the user entered after a modal window closed.
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    LoopDispatch(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    const CDuiString name = msg.pSender != nullptr ? msg.pSender->GetName() : CDuiString();
    if (name == "closebtn") {
        Close();
    } else if (name == "minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == "maxbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (name == "restorebtn") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

CControlUI* WindowImplBase::CreateControl(LPCTSTR) {
    return nullptr;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == zunvo::platform::VK_RETURN)
        return FALSE;
    if (wParam == zunvo::platform::VK_ESCAPE)
        return TRUE;
    return FALSE;
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
    if (uMsg == WM_KEYDOWN &&
        (wParam == zunvo::platform::VK_RETURN || wParam == zunvo::platform::VK_ESCAPE)) {
        return ResponseDefaultKeyEvent(wParam);
    }
    return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    QWidget* w = GetWidget();
    if (w == nullptr)
        return HTCLIENT;
    const QPoint client = w->mapFromGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    const int width = w->width();
    const int height = w->height();
    if (!w->isMaximized() && !w->isFullScreen()) {
        const RECT box = m_PaintManager.GetSizeBox();
        const bool left = client.x() < box.left;
        const bool right = client.x() >= width - box.right;
        const bool top = client.y() < box.top;
        const bool bottom = client.y() >= height - box.bottom;
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    const RECT caption = m_PaintManager.GetCaptionRect();
    if (client.x() >= caption.left && client.x() < width - caption.right &&
        client.y() >= caption.top && client.y() < caption.bottom) {
        CControlUI* control = m_PaintManager.FindControl(POINT{client.x(), client.y()});
        // Interactive controls in the caption keep their clicks.
        if (control == nullptr || control->GetControlFlags() == 0)
            return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    QWidget* w = GetWidget();
    const SIZE round = m_PaintManager.GetRoundCorner();
    if (w != nullptr && (round.cx > 0 || round.cy > 0)) {
        if (wParam == 2 || w->isFullScreen()) {
            w->clearMask();
        } else {
            QPainterPath path;
            path.addRoundedRect(QRectF(0, 0, w->width(), w->height()), round.cx / 2.0,
                                round.cy / 2.0);
            w->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
    }
    // The caption's maximise and restore buttons follow the state.
    CControlUI* maxbtn = m_PaintManager.FindControl("maxbtn");
    CControlUI* restorebtn = m_PaintManager.FindControl("restorebtn");
    if (maxbtn != nullptr && restorebtn != nullptr && w != nullptr) {
        if (wParam == 2) {
            maxbtn->SetVisible(false);
            restorebtn->SetVisible(true);
        } else if (wParam == 0) {
            maxbtn->SetVisible(true);
            restorebtn->SetVisible(false);
        }
    }
    m_PaintManager.NeedUpdate();
    return 0;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (info != nullptr) {
        const SIZE minInfo = m_PaintManager.GetMinInfo();
        const SIZE maxInfo = m_PaintManager.GetMaxInfo();
        if (minInfo.cx > 0)
            info->ptMinTrackSize.x = minInfo.cx;
        if (minInfo.cy > 0)
            info->ptMinTrackSize.y = minInfo.cy;
        if (maxInfo.cx > 0)
            info->ptMaxTrackSize.x = maxInfo.cx;
        if (maxInfo.cy > 0)
            info->ptMaxTrackSize.y = maxInfo.cy;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        SendMessage(WM_CLOSE, 0, 0);
        return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    m_PaintManager.Init(GetHWND());
    m_PaintManager.AddPreMessageFilter(this);
    CDialogBuilder builder;
    const CDuiString file = GetSkinFile();
    CControlUI* root = nullptr;
    std::string probe;
    if (CPaintManagerUI::LoadResourceFile(file, &probe)) {
        root = builder.Create(file, nullptr, this, &m_PaintManager);
    } else {
        CDuiString folder = GetSkinFolder();
        for (char& c : folder) {
            if (c == '\\')
                c = '/';
        }
        if (!folder.empty() && folder.back() != '/')
            folder += "/";
        root = builder.Create(folder + file, nullptr, this, &m_PaintManager);
    }
    if (root == nullptr) {
        qCWarning(lcToolkit) << "window" << GetWindowClassName() << "built without its layout"
                             << file.c_str() << "-" << builder.GetLastErrorMessage().c_str();
        auto* empty = new CVerticalLayoutUI;
        empty->SetBkColor(0xFF1B1C21);
        root = empty;
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    InitWindow();
    m_PaintManager.SendNotify(root, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCHITTEST:
            lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_GETMINMAXINFO:
            lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KEYDOWN:
            lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KILLFOCUS:
            lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SETFOCUS:
            lRes = OnSetFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEMOVE:
            lRes = OnMouseMove(uMsg, wParam, lParam, bHandled);
            break;
        default:
            bHandled = FALSE;
            break;
    }
    if (bHandled)
        return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled)
        return lRes;
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Placement and geometry calls.

namespace {

QWidget* WidgetOf(HWND hwnd) {
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    return w != nullptr ? w->GetWidget() : nullptr;
}

template <typename F>
bool OnWidget(HWND hwnd, F&& fn) {
    bool ok = false;
    detail::RunOnUi([&] {
        if (QWidget* w = WidgetOf(hwnd)) {
            fn(w);
            ok = true;
        }
    });
    return ok;
}

RECT RectOf(const QRect& r) {
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

bool ShowWindow(HWND hwnd, int nCmdShow) {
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
                if (w->isMaximized() || w->isMinimized() || w->isFullScreen())
                    w->showNormal();
                w->show();
                if (nCmdShow != SW_SHOWDEFAULT)
                    w->activateWindow();
                break;
            case SW_SHOWNOACTIVATE:
            case SW_SHOWNA:
                w->setAttribute(Qt::WA_ShowWithoutActivating, true);
                w->show();
                w->setAttribute(Qt::WA_ShowWithoutActivating, false);
                break;
            default:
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
    return rc != nullptr && OnWidget(hwnd, [&](QWidget* w) { *rc = RectOf(w->frameGeometry()); });
}

bool GetClientRect(HWND hwnd, RECT* rc) {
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
        if ((flags & SWP_NOZORDER) == 0 &&
            (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
            const bool top = insertAfter == HWND_TOPMOST;
            if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
                const bool visible = w->isVisible();
                w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                if (visible)
                    w->show();
            }
        }
        if ((flags & SWP_NOSIZE) == 0) {
            if (w->isMaximized() || w->isFullScreen())
                w->showNormal();
            MINMAXINFO info;
            if (CWindowWnd* owner = CWindowWnd::FromHandle(hwnd)) {
                owner->HandleMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
            }
            if (info.ptMaxTrackSize.x > 0 && w->maximumWidth() < info.ptMaxTrackSize.x) {
                w->setMaximumWidth(info.ptMaxTrackSize.x);
            }
            if (info.ptMaxTrackSize.y > 0 && w->maximumHeight() < info.ptMaxTrackSize.y) {
                w->setMaximumHeight(info.ptMaxTrackSize.y);
            }
            w->resize(std::max(cx, 0), std::max(cy, 0));
        }
        if ((flags & SWP_NOMOVE) == 0)
            w->move(x, y);
        if ((flags & SWP_SHOWWINDOW) != 0)
            w->show();
        if ((flags & SWP_HIDEWINDOW) != 0)
            w->hide();
        if ((flags & SWP_NOACTIVATE) == 0 && (flags & SWP_SHOWWINDOW) != 0)
            w->activateWindow();
    });
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool) {
    return SetWindowPos(hwnd, HWND_TOP, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    return placement != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               placement->showCmd = w->isMinimized()   ? SW_SHOWMINIMIZED
                                    : w->isMaximized() ? SW_SHOWMAXIMIZED
                                                       : SW_SHOWNORMAL;
               const QRect normal = (w->isMaximized() || w->isMinimized() || w->isFullScreen())
                                        ? w->normalGeometry()
                                        : w->geometry();
               placement->rcNormalPosition = RectOf(normal.isValid() ? normal : w->geometry());
           });
}

bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    return placement != nullptr && OnWidget(hwnd, [&](QWidget* w) {
               const RECT rc = placement->rcNormalPosition;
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
    return w != nullptr ? w->GetParentHWND() : 0;
}

bool GetCursorPos(POINT* pt) {
    if (pt == nullptr)
        return false;
    detail::RunOnUi([&] {
        const QPoint p = QCursor::pos();
        *pt = POINT{p.x(), p.y()};
    });
    return true;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    HMONITOR result = 0;
    detail::RunOnUi([&] {
        const auto screens = QGuiApplication::screens();
        QScreen* screen = nullptr;
        if (QWidget* w = WidgetOf(hwnd))
            screen = w->screen();
        if (screen == nullptr && flags != MONITOR_DEFAULTTONULL)
            screen = QGuiApplication::primaryScreen();
        const auto at = screens.indexOf(screen);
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
        const auto index = static_cast<qsizetype>(monitor) - 1;
        if (index < 0 || index >= screens.size())
            return;
        info->rcMonitor = RectOf(screens[index]->geometry());
        info->rcWork = RectOf(screens[index]->availableGeometry());
        info->dwFlags = screens[index] == QGuiApplication::primaryScreen() ? 1 : 0;
        ok = true;
    });
    return ok;
}

int GetSystemMetrics(int index) {
    int value = 0;
    detail::RunOnUi([&] {
        QScreen* screen = QGuiApplication::primaryScreen();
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
    w->DestroyWindow();
    return true;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
    const auto* list = reinterpret_cast<const DropList*>(drop);
    if (list == nullptr)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(list->files.size());
    if (index >= list->files.size())
        return 0;
    const std::string& file = list->files[index];
    if (buffer == nullptr || size == 0)
        return static_cast<UINT>(file.size());
    // Cut at a whole UTF-8 character when the buffer is short.
    size_t n = std::min<size_t>(file.size(), size - 1);
    while (n > 0 && n < file.size() && (static_cast<unsigned char>(file[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, file.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP) {}

bool SetClipboardText(const CDuiString& text) {
    bool ok = false;
    detail::RunOnUi([&] {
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

// WindowImplBase: the usual window of the program (window.h).
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <utility>

#include "toolkit/container.h"
#include "toolkit/internal.h"
#include "toolkit/window.h"

namespace DuiLib {
namespace {

// What a message handler answers when it leaves the message to the handlers
// after it.
LRESULT PassOn(BOOL& bHandled) {
    // Setting bHandled to FALSE makes HandleMessage carry on to HandleCustomMessage, then the
    // paint manager, then CWindowWnd.
    bHandled = FALSE;
    return 0;
}

}  // namespace

// Click notifications arriving through Notify and LoopDispatch are routed to OnClick.
DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
DUI_END_MESSAGE_MAP()

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::OnFinalMessage(HWND) {
    // Unhooks this object from the paint manager so it no longer calls this window for filtering
    // or notifications.
    m_PaintManager.RemoveMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    // The controls stay until the window object goes, so a caller can still
    // read what the user entered after a modal window closed.
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    LoopDispatch(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    // A notification without a sender gives an empty name and matches no button.
    const CDuiString name = msg.pSender != nullptr ? msg.pSender->GetName() : CDuiString();
    if (name == "closebtn") {
        Close();
    } else if (name == "minbtn") {
        // Minimise, maximise and restore go through WM_SYSCOMMAND, so OnSysCommand hands them to
        // CWindowWnd.
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == "maxbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (name == "restorebtn") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

CControlUI* WindowImplBase::CreateControl(LPCTSTR) {
    // Creates no custom controls.
    return nullptr;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == zunvo::platform::VK_RETURN)
        return FALSE;
    // Escape reports the key as handled, so InputFilter consumes it; Return and every other key
    // pass on to the focused control.
    if (wParam == zunvo::platform::VK_ESCAPE)
        return TRUE;
    return FALSE;
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
    if (uMsg == WM_KEYDOWN &&
        (wParam == zunvo::platform::VK_RETURN || wParam == zunvo::platform::VK_ESCAPE)) {
        // Runs as a pre-message filter (registered in OnCreate), so this answer decides whether
        // InputFilter consumes the key.
        return ResponseDefaultKeyEvent(wParam);
    }
    return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    QWidget* w = GetWidget();
    if (w == nullptr)
        return HTCLIENT;
    const QPoint client = w->mapFromGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    const int width = w->width();
    const int height = w->height();
    // Maximised and full-screen windows get no sizing borders, so only the caption test below
    // applies.
    if (!w->isMaximized() && !w->isFullScreen()) {
        // Size-box widths are measured in from each edge. Example: width 800 and box.right 4 make
        // x 796 to 799 the right border.
        const RECT box = m_PaintManager.GetSizeBox();
        const bool left = client.x() < box.left;
        const bool right = client.x() >= width - box.right;
        const bool top = client.y() < box.top;
        const bool bottom = client.y() >= height - box.bottom;
        // Corners are tested first so that a point in two borders reports the diagonal answer.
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
    // The caption rectangle's right value is an inset from the right edge, while its bottom value
    // is an absolute y.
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
        // wParam 2 is SendSize's maximised value; a maximised or full-screen window is not masked.
        if (wParam == 2 || w->isFullScreen()) {
            w->clearMask();
        } else {
            QPainterPath path;
            // The radii are half the round-corner size, so a size of 8 by 8 gives 4-pixel corners.
            path.addRoundedRect(QRectF(0, 0, w->width(), w->height()), round.cx / 2.0,
                                round.cy / 2.0);
            w->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
    }
    // The caption's maximise and restore buttons follow the state.
    CControlUI* maxbtn = m_PaintManager.FindControl("maxbtn");
    CControlUI* restorebtn = m_PaintManager.FindControl("restorebtn");
    if (maxbtn != nullptr && restorebtn != nullptr && w != nullptr) {
        // Minimising (wParam 1) leaves both buttons as they were.
        if (wParam == 2) {
            maxbtn->SetVisible(false);
            restorebtn->SetVisible(true);
        } else if (wParam == 0) {
            maxbtn->SetVisible(true);
            restorebtn->SetVisible(false);
        }
    }
    // The layout is redone for the new size; bHandled stays FALSE, so the paint manager also sees
    // WM_SIZE.
    m_PaintManager.NeedUpdate();
    return 0;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (info != nullptr) {
        const SIZE minInfo = m_PaintManager.GetMinInfo();
        const SIZE maxInfo = m_PaintManager.GetMaxInfo();
        // Only positive skin limits overwrite a field, so 0 in the skin leaves the caller's value
        // unchanged.
        if (minInfo.cx > 0)
            info->ptMinTrackSize.x = minInfo.cx;
        if (minInfo.cy > 0)
            info->ptMinTrackSize.y = minInfo.cy;
        if (maxInfo.cx > 0)
            info->ptMaxTrackSize.x = maxInfo.cx;
        if (maxInfo.cy > 0)
            info->ptMaxTrackSize.y = maxInfo.cy;
    }
    // Passed on so later handlers may still adjust the limits.
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    // The low four bits of a system command are masked off, as Win32 does, before comparing with
    // SC_CLOSE.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        SendMessage(WM_CLOSE, 0, 0);
        return 0;
    }
    // Other commands go straight to the base window handling, bypassing the paint manager.
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    // The manager must be bound to the window before the filter is added and the layout attached.
    m_PaintManager.Init(GetHWND());
    m_PaintManager.AddPreMessageFilter(this);
    CDialogBuilder builder;
    const CDuiString file = GetSkinFile();
    CControlUI* root = nullptr;
    std::string probe;
    // A skin file found as named is used as is; otherwise it is loaded from the skin folder.
    if (CPaintManagerUI::LoadResourceFile(file, &probe)) {
        root = builder.Create(file, nullptr, this, &m_PaintManager);
    } else {
        CDuiString folder = GetSkinFolder();
        // Backslashes become slashes and one trailing slash is ensured, so "skin\\main" plus
        // "a.xml" becomes "skin/main/a.xml".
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
        // An empty layout ensures AttachDialog always receives a root, so the window still opens
        // when its layout fails to load.
        auto* empty = new CVerticalLayoutUI;
        empty->SetBkColor(0xFF1B1C21);
        root = empty;
    }
    m_PaintManager.AttachDialog(root);
    // The notifier is added before InitWindow and WINDOWINIT so that both already reach Notify.
    m_PaintManager.AddNotifier(this);
    InitWindow();
    m_PaintManager.SendNotify(root, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return PassOn(bHandled);
}

// Order per message: its own handler if listed; if that leaves bHandled FALSE,
// HandleCustomMessage; then the paint manager; last CWindowWnd. For example, WM_SIZE passes
// through OnSize and then reaches the paint manager.
LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    using Handler = LRESULT (WindowImplBase::*)(UINT, WPARAM, LPARAM, BOOL&);
    // The messages with a handler of their own; a handler may leave bHandled
    // FALSE to pass its message on.
    static const std::pair<UINT, Handler> kHandlers[] = {
        {WM_CREATE, &WindowImplBase::OnCreate},
        {WM_CLOSE, &WindowImplBase::OnClose},
        {WM_DESTROY, &WindowImplBase::OnDestroy},
        {WM_NCHITTEST, &WindowImplBase::OnNcHitTest},
        {WM_SIZE, &WindowImplBase::OnSize},
        {WM_GETMINMAXINFO, &WindowImplBase::OnGetMinMaxInfo},
        {WM_SYSCOMMAND, &WindowImplBase::OnSysCommand},
        {WM_KEYDOWN, &WindowImplBase::OnKeyDown},
        {WM_KILLFOCUS, &WindowImplBase::OnKillFocus},
        {WM_SETFOCUS, &WindowImplBase::OnSetFocus},
        {WM_MOUSEMOVE, &WindowImplBase::OnMouseMove},
    };
    LRESULT lRes = 0;
    BOOL bHandled = FALSE;
    for (const auto& [message, handler] : kHandlers) {
        if (message == uMsg) {
            // Preset to TRUE so a handler that never touches bHandled ends dispatch with its
            // result.
            bHandled = TRUE;
            lRes = (this->*handler)(uMsg, wParam, lParam, bHandled);
            break;
        }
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

}  // namespace DuiLib

#pragma once

#include <memory>

#include "toolkit/builder.h"
#include "toolkit/manager.h"

class QWidget;

namespace DuiLib {

class WindowWidget;

// A top-level window (a Qt widget) registered with the platform's handle
// registry, so PostMessage/SendMessage/SetTimer reach HandleMessage. Every
// call may be made from any thread: it runs on the UI thread (the caller
// waits). The object may delete itself in OnFinalMessage.
class CWindowWnd : public zunvo::platform::MessageTarget {
public:
    CWindowWnd();
    ~CWindowWnd() override;
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return hwnd_; }
    operator HWND() const { return hwnd_; }
    QWidget* GetWidget() const;
    // The window registered under a handle (null when none / gone).
    static CWindowWnd* FromHandle(HWND hwnd);

    bool RegisterWindowClass() { return true; }
    bool RegisterSuperclass() { return true; }

    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
                int cy = CW_USEDEFAULT, void* hMenu = nullptr);
    HWND Subclass(HWND hWnd) { return hWnd; }
    void Unsubclass() {}
    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Runs a nested loop until the window is gone; returns the value given to
    // Close. The owner (parent) window is blocked meanwhile.
    UINT ShowModal();
    // Posts WM_CLOSE with nRet as wParam.
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    void SetIcon(UINT nRes) { (void)nRes; }

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ResizeClient(int cx = -1, int cy = -1);

    // Messages from the platform and from the window's widget.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetStyle() const { return style_; }
    DWORD GetExStyle() const { return exStyle_; }
    HWND GetParentHWND() const { return parent_; }

protected:
    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    // The default handling of a message no one took (destroys on WM_CLOSE ...).
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Runs after the window is destroyed and its handle gone; windows that
    // were allocated with new delete themselves here.
    virtual void OnFinalMessage(HWND hWnd);

public:
    // Destroys the window now (WM_DESTROY, handle gone, then OnFinalMessage).
    void DestroyWindow();

private:
    friend class WindowWidget;
    HWND CreateOnUiThread(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                          int y, int cx, int cy);
    UINT RunModal();
    struct ModalState;
    std::shared_ptr<ModalState> modal_;

    HWND hwnd_ = 0;
    HWND parent_ = 0;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    UINT modalResult_ = IDOK;
    bool destroying_ = false;
    WindowWidget* widget_ = nullptr;
    std::shared_ptr<bool> alive_;
};

// Message maps: rows of (notification type, control name, member function).
// A row naming the control wins over a row with the type only.
class CNotifyPump;
using DUI_PMSG = void (CNotifyPump::*)(TNotifyUI&);

struct DUI_MSGMAP_ENTRY {
    LPCTSTR sMsgType;
    LPCTSTR sCtrlName;
    DUI_PMSG pfn;
};

struct DUI_MSGMAP {
    const DUI_MSGMAP* (*pfnGetBaseMap)();
    const DUI_MSGMAP_ENTRY* lpEntries;
};

class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // Runs the matching row; false when no row matched.
    bool LoopDispatch(TNotifyUI& msg);
    void NotifyPump(TNotifyUI& msg) { LoopDispatch(msg); }

    static const DUI_MSGMAP* GetThisMessageMap();

protected:
    virtual const DUI_MSGMAP* GetMessageMap() const;
};

#define DUI_DECLARE_MESSAGE_MAP()                               \
public:                                                         \
    static const ::DuiLib::DUI_MSGMAP* GetThisMessageMap();     \
                                                                \
protected:                                                      \
    const ::DuiLib::DUI_MSGMAP* GetMessageMap() const override; \
                                                                \
private:

#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                \
    const ::DuiLib::DUI_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                               \
    }                                                             \
    const ::DuiLib::DUI_MSGMAP* theClass::GetThisMessageMap() {   \
        using DuiThisClass = theClass;                            \
        using DuiBaseClass = baseClass;                           \
        static const ::DuiLib::DUI_MSGMAP_ENTRY entries[] = {
#define DUI_END_MESSAGE_MAP()                                                         \
    { nullptr, nullptr, nullptr }                                                     \
    }                                                                                 \
    ;                                                                                 \
    static const ::DuiLib::DUI_MSGMAP map{&DuiBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                      \
    }

#define DUI_ON_MSGTYPE(msgtype, memberFxn) \
    {msgtype, "", static_cast<::DuiLib::DUI_PMSG>(&DuiThisClass::memberFxn)},
#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn) \
    {msgtype, ctrname, static_cast<::DuiLib::DUI_PMSG>(&DuiThisClass::memberFxn)},
#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)
#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)
#define DUI_ON_KILLFOCUS_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_KILLFOCUS, ctrname, memberFxn)
#define DUI_ON_MENU_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_MENU, ctrname, memberFxn)
#define DUI_ON_TEXTCHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, ctrname, memberFxn)
#define DUI_ON_ITEMSELECT_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, ctrname, memberFxn)
#define DUI_ON_VALUECHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_VALUECHANGED, ctrname, memberFxn)

// The usual window: builds its skin file on creation, sends "windowinit",
// routes notifications through its message map, handles the caption and
// sizing border, and the base buttons closebtn, minbtn, maxbtn, restorebtn.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    virtual void OnClick(TNotifyUI& msg);

    DUI_DECLARE_MESSAGE_MAP()

protected:
    virtual CDuiString GetSkinFolder() = 0;
    virtual CDuiString GetSkinFile() = 0;
    LPCTSTR GetWindowClassName() const override = 0;
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);

public:
    virtual UINT GetClassStyle() const override { return 0; }
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

protected:
    CPaintManagerUI m_PaintManager;
};

// Window placement and geometry calls with the Windows shapes, on toolkit
// windows (by handle). All may be called from any thread.
struct WINDOWPLACEMENT {
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = SW_SHOWNORMAL;
    POINT ptMinPosition{};
    POINT ptMaxPosition{};
    RECT rcNormalPosition{};
};

struct MINMAXINFO {
    POINT ptReserved{};
    POINT ptMaxSize{};
    POINT ptMaxPosition{};
    POINT ptMinTrackSize{};
    POINT ptMaxTrackSize{};
};

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor{};
    RECT rcWork{};
    DWORD dwFlags = 0;
};
using HMONITOR = std::uintptr_t;

inline const HWND HWND_TOP = 0;
inline const HWND HWND_BOTTOM = 1;
inline const HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;

bool ShowWindow(HWND hwnd, int nCmdShow);
bool IsWindowVisible(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool IsIconic(HWND hwnd);
bool GetWindowRect(HWND hwnd, RECT* rc);
bool GetClientRect(HWND hwnd, RECT* rc);
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint = true);
bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
bool SetForegroundWindow(HWND hwnd);
bool IsWindowTopmost(HWND hwnd);
HWND GetParent(HWND hwnd);
bool GetCursorPos(POINT* pt);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
bool GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
int GetSystemMetrics(int index);
bool DestroyWindow(HWND hwnd);

// The files of a WM_DROPFILES (wParam), valid while the message is handled.
using HDROP = std::uintptr_t;
// index 0xFFFFFFFF: the number of files; else copies file index (UTF-8 path)
// into buffer (cut at a whole character) and returns its length.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);
void DragFinish(HDROP drop);

// The clipboard's text (UTF-8).
bool SetClipboardText(const CDuiString& text);
CDuiString GetClipboardText();

}  // namespace DuiLib

#pragma once

#include <memory>

#include "toolkit/builder.h"
#include "toolkit/manager.h"
#include "toolkit/message_map.h"
#include "toolkit/window_functions.h"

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

}  // namespace DuiLib

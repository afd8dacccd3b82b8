#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/control.h"

class QWidget;
class QFont;
class QImage;

namespace DuiLib {

class CWindowWnd;

// One notification from a control to its window.
struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees window messages (keys before any control) first; setting handled
// stops them there.
class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

struct TFontInfo {
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
};

// One per window: the control tree, fonts, defaults, notifiers, and the
// process-wide resources (the skin archive).
class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Binds the manager to a window (its handle); the window's widget hosts the tree.
    void Init(HWND hWnd, LPCTSTR name = nullptr);
    HWND GetPaintWindow() const { return hwnd_; }
    QWidget* GetPaintWidget() const;
    CWindowWnd* GetWindow() const;
    CDuiString GetName() const { return name_; }

    // Process-wide resources.
    static void SetInstance(void* instance);
    static void* GetInstance();
    static void* GetResourceDll();
    static void SetResourcePath(LPCTSTR path);
    static CDuiString GetResourcePath();
    // Takes a copy of an in-memory zip; every layout and image comes from it
    // from now on (the image cache is emptied). False (logged, and the
    // archive set before stays) when the archive cannot be opened.
    static bool SetResourceZip(const void* data, unsigned int size, bool cachedResourceZip = false);
    static bool SetResourceZip(LPCTSTR zipFileName, bool cachedResourceZip = false);
    static bool IsResourceZipSet();
    // Reads a file of the skin (name matched without regard to case; folder
    // separators may be / or \). Empty and false when missing.
    static bool LoadResourceFile(const CDuiString& name, std::string* bytes);
    // Runs the UI thread's loop until the quit message; returns its code.
    static int MessageLoop();
    // Lets go of the skin archive and empties the image cache (at the end of
    // the program, or before another skin is set).
    static void Term();
    // An image of the skin (PNG, JPEG, BMP, or SVG drawn at svgWidth x
    // svgHeight when both are given), decoded once and cached; null when
    // missing or broken (logged once). The caller shares the image with the
    // cache: it stays valid as long as the caller holds it, whatever
    // SetResourceZip, Term or RemoveAllImages do to the cache meanwhile.
    static std::shared_ptr<const QImage> GetSharedImage(const CDuiString& name, int svgWidth = 0,
                                                        int svgHeight = 0);
    // The same image as a plain pointer. An image handed out this way is
    // never freed before the program ends (emptying the cache leaves it
    // alone), so the pointer may be kept. Code that keeps images should hold
    // GetSharedImage's instead: those are freed once no one holds them.
    static const QImage* GetImage(const CDuiString& name, int svgWidth = 0, int svgHeight = 0);
    // Empties the image cache, so images are read from the skin again.
    static void RemoveAllImages();

    // The tree.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return root_.get(); }
    // Releases the tree (the window does this when it is destroyed).
    void DestroyRoot();
    bool InitControls(CControlUI* control, CControlUI* parent = nullptr);
    void ReapObjects(CControlUI* control);
    CControlUI* FindControl(LPCTSTR name) const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* parent, LPCTSTR name) const;
    void NeedUpdate();
    // Lays the tree out now over the window's client area.
    void UpdateLayout();
    bool IsUpdateNeeded() const { return updateNeeded_; }

    // Notifications.
    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    // Delivers now, or (async) from the event loop; an async notification
    // whose sender is gone by then is dropped.
    void SendNotify(TNotifyUI& msg, bool async = false);
    void SendNotify(CControlUI* control, LPCTSTR type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool async = false);
    bool AddMessageFilter(IMessageFilterUI* filter);
    bool RemoveMessageFilter(IMessageFilterUI* filter);
    bool AddPreMessageFilter(IMessageFilterUI* filter) { return AddMessageFilter(filter); }
    // Runs the filters; true when one handled the message.
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Window attributes from the layout.
    SIZE GetInitSize() const { return initSize_; }
    void SetInitSize(int cx, int cy);
    RECT GetSizeBox() const { return sizeBox_; }
    void SetSizeBox(const RECT& rc) { sizeBox_ = rc; }
    RECT GetCaptionRect() const { return caption_; }
    void SetCaptionRect(const RECT& rc) { caption_ = rc; }
    SIZE GetRoundCorner() const { return roundCorner_; }
    void SetRoundCorner(int cx, int cy);
    SIZE GetMinInfo() const { return minInfo_; }
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const { return maxInfo_; }
    void SetMaxInfo(int cx, int cy);
    void SetWindowAttribute(LPCTSTR name, LPCTSTR value);
    DWORD GetDefaultFontColor() const { return defaultFontColor_; }
    DWORD GetDefaultDisabledColor() const { return defaultDisabledColor_; }
    DWORD GetDefaultLinkFontColor() const { return linkFontColor_; }

    // Fonts by index (the layout's Font elements, in order of their id).
    int AddFont(int id, const TFontInfo& info, bool isDefault = false);
    QFont GetFont(int id) const;
    QFont GetDefaultFontInfo() const;
    bool HasFont(int id) const;

    // Default attribute lists per control class ("Button", "Edit" ...).
    void AddDefaultAttributeList(LPCTSTR controlName, LPCTSTR attrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR controlName) const;
    void RemoveAllDefaultAttributeList();

    // Option groups.
    bool AddOptionGroup(LPCTSTR groupName, CControlUI* control);
    std::vector<CControlUI*> GetOptionGroup(LPCTSTR groupName) const;
    void RemoveOptionGroup(LPCTSTR groupName, CControlUI* control);

    // Bookkeeping of live controls (so queued notifications never reach a
    // deleted one) and of names.
    void RegisterControl(CControlUI* control);
    void UnregisterControl(CControlUI* control);
    bool IsLive(const CControlUI* control) const;
    void ControlRenamed(CControlUI* control);
    // The point of the last mouse event, in client coordinates.
    POINT GetMousePos() const { return mousePos_; }
    void SetMousePos(POINT pt) { mousePos_ = pt; }
    // Default handling of window messages for windows that drive their own
    // manager (WM_SIZE lays the tree out). True when the message was taken.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // The manager bound to a window handle (the last Init for it).
    static CPaintManagerUI* FromWindow(HWND hwnd);

private:
    void DeliverNotify(TNotifyUI& msg);

    HWND hwnd_ = 0;
    CDuiString name_;
    std::unique_ptr<CControlUI> root_;
    std::vector<INotifyUI*> notifiers_;
    std::vector<IMessageFilterUI*> filters_;
    std::set<const CControlUI*> live_;
    std::multimap<std::string, CControlUI*> names_;
    std::map<std::string, std::vector<CControlUI*>> groups_;
    std::map<std::string, CDuiString> defaults_;
    struct FontTable;
    std::unique_ptr<FontTable> fonts_;
    SIZE initSize_{};
    RECT sizeBox_{};
    RECT caption_{};
    SIZE roundCorner_{};
    SIZE minInfo_{};
    SIZE maxInfo_{};
    DWORD defaultFontColor_ = 0xFFE8E9EC;
    DWORD defaultDisabledColor_ = 0xFF5A606B;
    DWORD linkFontColor_ = 0xFF3BA7F5;
    bool updateNeeded_ = false;
    POINT mousePos_{};
    std::shared_ptr<bool> alive_;
    struct Helper;
    std::unique_ptr<Helper> helper_;
};

}  // namespace DuiLib

#pragma once

#include <functional>
#include <memory>

#include "toolkit/container.h"

class QObject;

namespace DuiLib {

// Receives the web view's navigation events. Every address is UTF-8.
class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;
    // Return false to cancel the navigation.
    virtual bool BeforeNavigate2(CControlUI* browser, LPCTSTR url) {
        (void)browser;
        (void)url;
        return true;
    }
    // Return false to refuse the new window; url is the address it asked for.
    // An allowed one opens in the user's web browser, and only when the user
    // asked for it (a click, not a script on its own).
    virtual bool NewWindow3(CControlUI* browser, LPCTSTR url) {
        (void)browser;
        (void)url;
        return true;
    }
    virtual void NavigateComplete2(CControlUI* browser, LPCTSTR url) {
        (void)browser;
        (void)url;
    }
    virtual void DocumentComplete(CControlUI* browser, LPCTSTR url) {
        (void)browser;
        (void)url;
    }
    // A page could not be loaded (`status`: the HTTP status, 0 when no reply
    // came). Return true to cancel the error page: the view then stays empty.
    virtual bool NavigateError(CControlUI* browser, LPCTSTR url, int status) {
        (void)browser;
        (void)url;
        (void)status;
        return false;
    }
    // progress out of progressMax; progress -1 when loading has ended.
    virtual void ProgressChange(CControlUI* browser, long progress, long progressMax) {
        (void)browser;
        (void)progress;
        (void)progressMax;
    }
    virtual void TitleChange(CControlUI* browser, LPCTSTR title) {
        (void)browser;
        (void)title;
    }
    // Whether going back or forward is possible now.
    virtual void CommandStateChange(CControlUI* browser, bool canGoBack, bool canGoForward) {
        (void)browser;
        (void)canGoBack;
        (void)canGoForward;
    }
};

// The engine behind a web browser control: what Navigate2 and friends call.
class IWebBrowserEngine {
public:
    virtual ~IWebBrowserEngine() = default;
    virtual void Navigate(const CDuiString& url) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Refresh() = 0;
    virtual CDuiString CurrentUrl() const = 0;
    // The engine's own object (the web view), for callers that know its type.
    virtual void* NativeObject() = 0;
    // Shows this text in place of the page (the control's error page).
    virtual void ShowHtml(const CDuiString& html) { (void)html; }
};

// A host for an embedded web view. It is a real widget area laid out like any
// control; a web engine puts its view into HostWidget() and is installed
// with SetEngine. The engine is made the first time the control is shown
// (CreateEngine), never before: a window whose web page stays hidden never
// starts a web engine. Without an engine, Navigate2 only remembers the
// address (GetCurrentUrl), which the engine then loads, so nothing is lost.
//
// The engine reports through the Fire* calls, which hand each event to the
// installed event handler.
class CWebBrowserUI : public CContainerUI {
public:
    CWebBrowserUI();
    ~CWebBrowserUI() override;
    LPCTSTR GetClass() const override { return "WebBrowserUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    void Navigate2(LPCTSTR url);
    void GoBack();
    void GoForward();
    void Refresh();
    CDuiString GetCurrentUrl() const;
    CDuiString GetHomePage() const { return homePage_; }
    void SetHomePage(LPCTSTR url) { homePage_ = url ? url : ""; }
    bool IsAutoNavigation() const { return autoNavigate_; }
    // The engine's native object, or null before an engine is installed.
    void* GetWebBrowser2();
    bool CanGoBack() const { return canGoBack_; }
    bool CanGoForward() const { return canGoForward_; }

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) { handler_ = handler; }
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return handler_; }

    // For the engine: the widget its view goes into (it fills the control),
    // and the engine itself (owned by the control).
    QWidget* HostWidget() const;
    void SetEngine(std::unique_ptr<IWebBrowserEngine> engine);
    IWebBrowserEngine* GetEngine() const { return engine_.get(); }
    // How plain controls make their engine on first show (none by default).
    static void SetEngineFactory(std::function<void(CWebBrowserUI*)> factory);
    // Makes the engine now if the control has none yet.
    void EnsureEngine();

    // What the engine reports, on the UI thread.
    bool FireBeforeNavigate2(const CDuiString& url);
    // A page asked for a new window; `userInitiated`: the user's click or key
    // caused it.
    void FireNewWindow3(const CDuiString& url, bool userInitiated);
    void FireProgressChange(long progress, long progressMax);
    void FireNavigateComplete2(const CDuiString& url);
    void FireLoadFinished(const CDuiString& url, bool ok, int status);
    void FireTitleChange(const CDuiString& title);
    void FireCommandStateChange(bool canGoBack, bool canGoForward);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoInit() override;

protected:
    void LayoutChildren(RECT inner) override;
    // Makes and installs the engine; called once, when the control is first
    // shown. The default asks the factory of SetEngineFactory.
    virtual void CreateEngine();

private:
    std::unique_ptr<IWebBrowserEngine> engine_;
    CWebBrowserEventHandler* handler_ = nullptr;
    CDuiString homePage_;
    CDuiString pendingUrl_;
    bool autoNavigate_ = false;
    bool engineRequested_ = false;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    // Watches the host widget for its first show.
    std::unique_ptr<QObject> showWatcher_;
};

}  // namespace DuiLib

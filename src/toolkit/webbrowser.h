#pragma once

#include <functional>

#include "toolkit/container.h"

namespace DuiLib {

// Receives the web view's navigation events (the web page piece fills these
// in when it puts its view into the host).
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
    virtual void NavigateError(CControlUI* browser, LPCTSTR url, int status) {
        (void)browser;
        (void)url;
        (void)status;
    }
    virtual void ProgressChange(CControlUI* browser, long progress, long progressMax) {
        (void)browser;
        (void)progress;
        (void)progressMax;
    }
    virtual void TitleChange(CControlUI* browser, LPCTSTR title) {
        (void)browser;
        (void)title;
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
};

// A host for an embedded web view. It is a real widget area laid out like any
// control; a web engine piece puts its view into HostWidget() and installs
// itself with SetEngine. Without an engine, Navigate2 only remembers the
// address (CurrentUrl) so nothing is lost before the engine starts.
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

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) { handler_ = handler; }
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return handler_; }

    // For the engine piece: the widget its view goes into (fills the control),
    // and the engine itself (owned by the control).
    QWidget* HostWidget() const;
    void SetEngine(std::unique_ptr<IWebBrowserEngine> engine);
    IWebBrowserEngine* GetEngine() const { return engine_.get(); }
    // Called once when the control is initialised, so the engine piece can
    // attach itself lazily (for instance on first show).
    static void SetEngineFactory(std::function<void(CWebBrowserUI*)> factory);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoInit() override;

protected:
    void LayoutChildren(RECT inner) override;

private:
    std::unique_ptr<IWebBrowserEngine> engine_;
    CWebBrowserEventHandler* handler_ = nullptr;
    CDuiString homePage_;
    CDuiString pendingUrl_;
    bool autoNavigate_ = false;
};

}  // namespace DuiLib

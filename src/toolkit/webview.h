#pragma once

#include <string>

#include "toolkit/webbrowser.h"

namespace DuiLib {

// The web browser control on the real web engine (QtWebEngine, in the module
// of webbrowser_module.h). The engine is loaded and started the first time
// the control is shown. It is silent: a page's own dialogs (alerts, file
// choosers, permission questions) are answered "no" without showing anything.
// Cookies and site storage are kept in `storagePath` (in memory when empty).
class CWebView : public CWebBrowserUI {
public:
    explicit CWebView(std::string storagePath = {});
    LPCTSTR GetClass() const override { return "WebView"; }
    LPVOID GetInterface(LPCTSTR name) override;

    // Why the engine could not be started (empty while it runs or before it
    // was asked for). The control then shows that it cannot show pages.
    const std::string& EngineError() const { return engineError_; }

protected:
    void CreateEngine() override;

private:
    std::string storagePath_;
    std::string engineError_;
};

}  // namespace DuiLib

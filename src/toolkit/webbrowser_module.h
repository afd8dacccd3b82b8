#pragma once

// The contract between the web browser control and the web engine module
// (libzunvo_webengine.so in the program folder). The module holds the whole
// web engine and is loaded only when a web page is first shown, so a client
// that never shows one never pays for it. Both sides share Qt's libraries;
// nothing else crosses: plain strings and these interfaces.
#include <string>

class QWidget;

namespace DuiLib::webengine {

inline constexpr int kContractVersion = 1;
inline constexpr char kModuleFile[] = "libzunvo_webengine.so";
inline constexpr char kCreateSymbol[] = "ZunvoCreateWebEngineView";

struct ViewOptions {
    // Where cookies, cache and site storage are kept; empty keeps them in
    // memory only.
    std::string storagePath;
    // No dialog of the page's own (alert, confirm, prompt, file choosers,
    // permission and certificate questions): each is answered "no" at once.
    bool silent = false;
};

// What the view reports, always on the UI thread. Addresses are UTF-8 and
// keep their percent-encoding.
class IViewEvents {
public:
    virtual ~IViewEvents() = default;
    // A navigation of the page or one of its frames is about to start
    // (links, scripts, redirects and Navigate alike); false cancels it.
    virtual bool OnBeforeNavigate(const std::string& url, bool mainFrame) = 0;
    // The page asked for a new window. The view never opens one itself.
    // `userInitiated`: a click or key press of the user caused it.
    virtual void OnNewWindow(const std::string& url, bool userInitiated) = 0;
    // Loading progress out of `maximum`; -1 when the load has ended.
    virtual void OnProgress(int progress, int maximum) = 0;
    // The main frame committed to a new address.
    virtual void OnNavigateComplete(const std::string& url) = 0;
    // The main frame finished loading `url`: ok, or failed with `status`
    // (the HTTP status, or 0 when no reply came).
    virtual void OnLoadFinished(const std::string& url, bool ok, int status) = 0;
    virtual void OnTitleChange(const std::string& title) = 0;
    // Whether back and forward have somewhere to go.
    virtual void OnHistoryChange(bool canGoBack, bool canGoForward) = 0;
};

class IView {
public:
    virtual ~IView() = default;
    virtual void Navigate(const std::string& url) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Refresh() = 0;
    // Shows `html` in place of the page (the address stays).
    virtual void ShowHtml(const std::string& html) = 0;
    virtual std::string CurrentUrl() const = 0;
    // The engine's widget (a child of the parent given at creation, hidden
    // until a document other than the empty page is there) and its own
    // object behind it (a QWebEngineView).
    virtual QWidget* Widget() = 0;
    virtual void* NativeObject() = 0;
};

// The module's one export: a view inside `parent`, or null when `version`
// is not the module's contract version. The caller owns the view and
// deletes it before the parent goes.
using CreateViewFunction = IView* (*)(int version, QWidget* parent, IViewEvents* events,
                                      const ViewOptions* options);

}  // namespace DuiLib::webengine

/*
 * Implements the web browser control, which makes its engine late and relays navigation both ways.
 * The constructor puts a FirstShowWatcher on the host widget. The widget's first Show schedules
 * EnsureEngine, which calls the process-wide factory, and the engine comes back through SetEngine.
 * Until then Navigate2 keeps only the last address, which SetEngine loads. Engine events return
 * through the Fire* methods, which consult the handler and then apply the control's own rules.
 */
#include "toolkit/webbrowser.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "platform/shell.h"
#include "toolkit/internal.h"

namespace DuiLib {
namespace {

// This is a function-local static, so the factory exists before first use whatever the order of
// static initialisation. Every control in the process shares it, and it is empty until
// SetEngineFactory.
std::function<void(CWebBrowserUI*)>& EngineFactory() {
    static std::function<void(CWebBrowserUI*)> factory;
    return factory;
}

// Calls back once, the first time the watched widget is shown.
class FirstShowWatcher : public QObject {
public:
    FirstShowWatcher(QWidget* widget, std::function<void()> onShown)
        : widget_(widget), onShown_(std::move(onShown)) {
        widget->installEventFilter(this);
    }

protected:
    // The filter is removed and std::exchange leaves onShown_ null, so only the first Show runs
    // the callback. Returning false lets the widget still handle the Show. The timer has widget_
    // as its context, so the call is dropped if the widget is destroyed first.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Show && onShown_) {
            widget_->removeEventFilter(this);
            // After this round of the event loop: the page around the view
            // paints first, whatever the engine then costs.
            QTimer::singleShot(0, widget_, std::exchange(onShown_, nullptr));
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<void()> onShown_;
};

bool IsHttpAddress(const CDuiString& url) {
    const std::string lower = detail::LowerAscii(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

CWebBrowserUI::CWebBrowserUI() {
    // The host is a native-backed area so an embedded view can render into it.
    if (QWidget* w = GetWidget()) {
        w->setAttribute(Qt::WA_NativeWindow, false);
        w->setAutoFillBackground(false);
        showWatcher_ = std::make_unique<FirstShowWatcher>(w, [this] { EnsureEngine(); });
    }
}

CWebBrowserUI::~CWebBrowserUI() {
    // The engine's view lives inside our widget: let it go first.
    engine_.reset();
}

LPVOID CWebBrowserUI::GetInterface(LPCTSTR name) {
    return detail::InterfaceOf<CContainerUI>(this, name, {"WebBrowser"});
}

QWidget* CWebBrowserUI::HostWidget() const {
    return GetWidget();
}

void CWebBrowserUI::SetEngineFactory(std::function<void(CWebBrowserUI*)> factory) {
    EngineFactory() = std::move(factory);
}

// Sets engineRequested_ so a later first show does not ask the factory again. The pending address
// is taken out before loading, so it loads once. A null engine leaves the address waiting.
void CWebBrowserUI::SetEngine(std::unique_ptr<IWebBrowserEngine> engine) {
    engine_ = std::move(engine);
    engineRequested_ = true;
    if (engine_ && !pendingUrl_.empty()) {
        const CDuiString url = pendingUrl_;
        pendingUrl_.clear();
        engine_->Navigate(url);
    }
}

// engineRequested_ limits this to one factory call per control, even when the factory installs
// nothing.
void CWebBrowserUI::EnsureEngine() {
    if (engine_ || engineRequested_) {
        return;
    }
    engineRequested_ = true;
    CreateEngine();
    if (engine_) {
        NeedUpdate();
    }
}

void CWebBrowserUI::CreateEngine() {
    if (EngineFactory()) {
        EngineFactory()(this);
    }
}

// Goes through Navigate2, so with no engine yet the home page waits in pendingUrl_ until the first
// show.
void CWebBrowserUI::DoInit() {
    if (autoNavigate_ && !homePage_.empty()) {
        Navigate2(homePage_.c_str());
    }
}

// Without an engine, each call overwrites the pending address, so only the last one loads. A null
// or empty address is ignored and keeps the earlier one.
void CWebBrowserUI::Navigate2(LPCTSTR url) {
    const CDuiString target(url ? url : "");
    if (target.empty()) {
        return;
    }
    if (engine_) {
        engine_->Navigate(target);
    } else {
        pendingUrl_ = target;
    }
}

void CWebBrowserUI::GoBack() {
    if (engine_) {
        engine_->GoBack();
    }
}

void CWebBrowserUI::GoForward() {
    if (engine_) {
        engine_->GoForward();
    }
}

void CWebBrowserUI::Refresh() {
    if (engine_) {
        engine_->Refresh();
    }
}

CDuiString CWebBrowserUI::GetCurrentUrl() const {
    return engine_ ? engine_->CurrentUrl() : pendingUrl_;
}

void* CWebBrowserUI::GetWebBrowser2() {
    return engine_ ? engine_->NativeObject() : nullptr;
}

bool CWebBrowserUI::FireBeforeNavigate2(const CDuiString& url) {
    return handler_ == nullptr || handler_->BeforeNavigate2(this, url.c_str());
}

// A refusal by the handler ends the request. An allowed request must still pass the two checks
// below before ShellOpen is called.
void CWebBrowserUI::FireNewWindow3(const CDuiString& url, bool userInitiated) {
    if (handler_ != nullptr && !handler_->NewWindow3(this, url.c_str())) {
        return;
    }
    // An allowed window opens in the user's own browser: only web addresses,
    // and only at the user's request, so a page can neither start another
    // program nor flood the desktop with windows.
    if (!IsHttpAddress(url)) {
        qCInfo(lcToolkit) << "a page's window for a non-web address was refused";
        return;
    }
    if (!userInitiated) {
        qCInfo(lcToolkit) << "a window a page opened on its own was blocked";
        return;
    }
    if (!zunvo::platform::ShellOpen(url)) {
        qCWarning(lcToolkit) << "the web browser could not be started for a page's window";
    }
}

void CWebBrowserUI::FireProgressChange(long progress, long progressMax) {
    if (handler_ != nullptr) {
        handler_->ProgressChange(this, progress, progressMax);
    }
}

void CWebBrowserUI::FireNavigateComplete2(const CDuiString& url) {
    if (handler_ != nullptr) {
        handler_->NavigateComplete2(this, url.c_str());
    }
}

// Success is reported to DocumentComplete only. On failure NavigateError decides: true leaves the
// view as the engine has it. Otherwise the engine, when there is one, shows the control's fixed
// error page.
void CWebBrowserUI::FireLoadFinished(const CDuiString& url, bool ok, int status) {
    if (ok) {
        if (handler_ != nullptr) {
            handler_->DocumentComplete(this, url.c_str());
        }
        return;
    }
    if (handler_ != nullptr && handler_->NavigateError(this, url.c_str(), status)) {
        return;
    }
    if (engine_) {
        engine_->ShowHtml(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
            "<body style=\"font-family:sans-serif;color:#8F99A4;background:#1B1C21;"
            "margin:2em\"><p>网页无法打开。</p></body></html>");
    }
}

void CWebBrowserUI::FireTitleChange(const CDuiString& title) {
    if (handler_ != nullptr) {
        handler_->TitleChange(this, title.c_str());
    }
}

// The flags are stored before the handler runs, so CanGoBack and CanGoForward already give the new
// state inside it.
void CWebBrowserUI::FireCommandStateChange(bool canGoBack, bool canGoForward) {
    canGoBack_ = canGoBack;
    canGoForward_ = canGoForward;
    if (handler_ != nullptr) {
        handler_->CommandStateChange(this, canGoBack, canGoForward);
    }
}

// Child geometry is in the host's coordinates, so inner is shifted by rcItem_'s top-left corner.
// For example, inner (110,60)-(510,360) in an item at (100,50) gives QRect(10,10,400,300). Widgets
// carrying a duiControl property, and top-level windows, are left alone, and then the base layout
// runs.
void CWebBrowserUI::LayoutChildren(RECT inner) {
    // An engine view put into the host fills it.
    if (QWidget* host = GetWidget()) {
        const QRect r(inner.left - rcItem_.left, inner.top - rcItem_.top, inner.right - inner.left,
                      inner.bottom - inner.top);
        for (QObject* child : host->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w != nullptr && w->property("duiControl").isNull() && !w->isWindow()) {
                w->setGeometry(r);
            }
        }
    }
    CContainerUI::LayoutChildren(inner);
}

void CWebBrowserUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    const std::string n = detail::LowerAscii(name ? name : "");
    if (n == "homepage") {
        SetHomePage(value);
    } else if (n == "autonavi") {
        autoNavigate_ = ParseBool(value);
    } else if (n == "clsid" || n == "delaycreate" || n == "modulename") {
        // Attributes of layouts this control does not act on: accepted so they
        // are not reported as unknown.
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib

#include "toolkit/webbrowser.h"

#include <QWidget>
#include <cstring>

#include "toolkit/internal.h"

namespace DuiLib {
namespace {

std::function<void(CWebBrowserUI*)>& EngineFactory() {
    static std::function<void(CWebBrowserUI*)> factory;
    return factory;
}

}  // namespace

CWebBrowserUI::CWebBrowserUI() {
    // The host is a native-backed area so an embedded view can render into it.
    if (QWidget* w = GetWidget()) {
        w->setAttribute(Qt::WA_NativeWindow, false);
        w->setAutoFillBackground(false);
    }
}

CWebBrowserUI::~CWebBrowserUI() {
    // The engine's view lives inside our widget: let it go first.
    engine_.reset();
}

LPVOID CWebBrowserUI::GetInterface(LPCTSTR name) {
    if (name != nullptr && std::strcmp(name, "WebBrowser") == 0) {
        return this;
    }
    return CContainerUI::GetInterface(name);
}

QWidget* CWebBrowserUI::HostWidget() const {
    return GetWidget();
}

void CWebBrowserUI::SetEngineFactory(std::function<void(CWebBrowserUI*)> factory) {
    EngineFactory() = std::move(factory);
}

void CWebBrowserUI::SetEngine(std::unique_ptr<IWebBrowserEngine> engine) {
    engine_ = std::move(engine);
    if (engine_ && !pendingUrl_.empty()) {
        const CDuiString url = pendingUrl_;
        pendingUrl_.clear();
        engine_->Navigate(url);
    }
}

void CWebBrowserUI::DoInit() {
    if (!engine_ && EngineFactory()) {
        EngineFactory()(this);
    }
    if (autoNavigate_ && !homePage_.empty()) {
        Navigate2(homePage_.c_str());
    }
}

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
    if (engine_)
        engine_->GoBack();
}

void CWebBrowserUI::GoForward() {
    if (engine_)
        engine_->GoForward();
}

void CWebBrowserUI::Refresh() {
    if (engine_)
        engine_->Refresh();
}

CDuiString CWebBrowserUI::GetCurrentUrl() const {
    return engine_ ? engine_->CurrentUrl() : pendingUrl_;
}

void* CWebBrowserUI::GetWebBrowser2() {
    return engine_ ? engine_->NativeObject() : nullptr;
}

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
        // Accepted.
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib

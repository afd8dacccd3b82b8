/*
 * Loads the web engine module once per process and wraps its view as the browser control's engine.
 * CWebView::CreateEngine asks LoadModule for the module's create function, builds a ModuleEngine
 * that starts a view inside the control's host widget, and hands it to the control with SetEngine.
 * ModuleEngine passes the control's calls straight to the view and turns the view's events into
 * the control's Fire calls. When loading or creating fails, the reason is kept in engineError_ and
 * a notice label fills the host widget instead.
 */
#include "toolkit/webview.h"

#include <QLabel>
#include <QWidget>
#include <cstring>
#include <memory>

#include "platform/module_loader.h"
#include "toolkit/internal.h"
#include "toolkit/webbrowser_module.h"

namespace DuiLib {
namespace {

namespace we = webengine;

// The module stays loaded for the rest of the process: a web engine cannot
// be unloaded once it ran. Null with `error` set when it cannot be loaded.
we::CreateViewFunction LoadModule(std::string* error) {
    // Cached across calls: after the first attempt every call returns the same function or the
    // same error, and a failed load is never retried.
    static we::CreateViewFunction create = nullptr;
    static std::string loadError;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<zunvo::platform::Module> module =
            zunvo::platform::Module::LoadFromProgramFolder(we::kModuleFile, &loadError);
        if (module) {
            create = module->SymbolAs<we::CreateViewFunction>(we::kCreateSymbol);
            // On this branch `module` is not released, so the library is unloaded again when the
            // pointer leaves scope; only a module with the export stays.
            if (create == nullptr) {
                loadError =
                    std::string("the web engine module does not export ") + we::kCreateSymbol;
            } else {
                (void)module.release();  // kept for the life of the process
            }
        }
    }
    // The error is copied only on failure; a caller's string is left untouched when loading
    // worked.
    if (create == nullptr && error != nullptr) {
        *error = loadError;
    }
    return create;
}

// The module's view as the control's engine; its events go to the control.
class ModuleEngine final : public IWebBrowserEngine, public we::IViewEvents {
public:
    explicit ModuleEngine(CWebBrowserUI* owner) : owner_(owner) {}
    // The view reports to this object, so it is deleted here; the contract asks that it go before
    // the host widget it was created in.
    ~ModuleEngine() override { view_.reset(); }

    bool Start(we::CreateViewFunction create, const we::ViewOptions& options) {
        // The view shows itself once it has a document.
        view_.reset(create(we::kContractVersion, owner_->HostWidget(), this, &options));
        // Null when the module rejects kContractVersion. The methods below dereference view_
        // unchecked, so they rely on CreateEngine handing only a started engine to the control.
        return view_ != nullptr;
    }

    void Navigate(const CDuiString& url) override { view_->Navigate(url); }
    void GoBack() override { view_->GoBack(); }
    void GoForward() override { view_->GoForward(); }
    void Refresh() override { view_->Refresh(); }
    CDuiString CurrentUrl() const override { return view_->CurrentUrl(); }
    void* NativeObject() override { return view_->NativeObject(); }
    void ShowHtml(const CDuiString& html) override { view_->ShowHtml(html); }

    // Sub-frame navigations reach the control like main-frame ones, so a false from
    // FireBeforeNavigate2 cancels either.
    bool OnBeforeNavigate(const std::string& url, bool mainFrame) override {
        (void)mainFrame;
        return owner_->FireBeforeNavigate2(url);
    }
    void OnNewWindow(const std::string& url, bool userInitiated) override {
        owner_->FireNewWindow3(url, userInitiated);
    }
    void OnProgress(int progress, int maximum) override {
        owner_->FireProgressChange(progress, maximum);
    }
    void OnNavigateComplete(const std::string& url) override { owner_->FireNavigateComplete2(url); }
    void OnLoadFinished(const std::string& url, bool ok, int status) override {
        owner_->FireLoadFinished(url, ok, status);
    }
    void OnTitleChange(const std::string& title) override { owner_->FireTitleChange(title); }
    void OnHistoryChange(bool canGoBack, bool canGoForward) override {
        owner_->FireCommandStateChange(canGoBack, canGoForward);
    }

private:
    CWebBrowserUI* owner_;
    std::unique_ptr<we::IView> view_;
};

}  // namespace

CWebView::CWebView(std::string storagePath) : storagePath_(std::move(storagePath)) {}

LPVOID CWebView::GetInterface(LPCTSTR name) {
    // A null name falls through to the base class, which answers every other interface name.
    if (name != nullptr && std::strcmp(name, "WebView") == 0) {
        return this;
    }
    return CWebBrowserUI::GetInterface(name);
}

void CWebView::CreateEngine() {
    std::string error;
    if (we::CreateViewFunction create = LoadModule(&error)) {
        we::ViewOptions options;
        options.storagePath = storagePath_;
        // Page dialogs and permission questions are refused without showing anything.
        options.silent = true;
        auto engine = std::make_unique<ModuleEngine>(this);
        if (engine->Start(create, options)) {
            engineError_.clear();
            SetEngine(std::move(engine));
            return;
        }
        // Reached when the module loaded but Start got a null view, which the contract gives for a
        // version the module does not accept.
        error = "the web engine module refused to make a view (another version?)";
    }
    // Falls back to a general message when the loader gave no reason, so EngineError is never
    // empty after a failure.
    engineError_ = error.empty() ? "the web engine could not be started" : error;
    qCWarning(lcToolkit) << "web pages cannot be shown:" << engineError_.c_str();
    // Without a host widget the failure is only logged and recorded.
    if (QWidget* host = HostWidget()) {
        auto* notice = new QLabel(QStringLiteral("网页组件无法加载，无法显示网页。"), host);
        notice->setAlignment(Qt::AlignCenter);
        notice->setStyleSheet(QStringLiteral("color:#8F99A4;"));
        notice->show();
        NeedUpdate();
    }
}

}  // namespace DuiLib

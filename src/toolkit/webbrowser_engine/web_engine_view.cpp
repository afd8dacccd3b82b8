// A QtWebEngine view behind the web browser control (webbrowser_module.h).
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#include "toolkit/webbrowser_module.h"

namespace QtWebEngineCore {
// Exported by QtWebEngineCore: makes the OpenGL context every web view shares
// with the widgets (what Qt::AA_ShareOpenGLContexts would have made at the
// application's start).
Q_DECL_IMPORT void initialize();
}  // namespace QtWebEngineCore

namespace {

Q_LOGGING_CATEGORY(lcWebEngine, "zunvo.toolkit.webengine")

namespace we = DuiLib::webengine;

std::string Text(const QUrl& url) {
    // Percent-encoding kept: the handlers look for encoded markers such as
    // "url=bt%3A%2F%2F".
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// One profile for every view of the process with the same storage, so two
// views share their cookies and never open the same folder twice. It goes
// with the last view.
std::shared_ptr<QWebEngineProfile> SharedProfile(const std::string& storagePath) {
    static std::weak_ptr<QWebEngineProfile> shared;
    static std::string sharedPath;
    if (auto existing = shared.lock(); existing && sharedPath == storagePath) {
        return existing;
    }
    QWebEngineProfile* profile = nullptr;
    if (storagePath.empty()) {
        profile = new QWebEngineProfile();  // off the record
    } else {
        profile = new QWebEngineProfile(QStringLiteral("zazaderazud"));
        const QString path = QString::fromStdString(storagePath);
        profile->setPersistentStoragePath(path);
        profile->setCachePath(path + QStringLiteral("/cache"));
    }
    // Downloads a page asks for are never accepted: not connecting to
    // downloadRequested cancels them.
    std::shared_ptr<QWebEngineProfile> made(profile);
    shared = made;
    sharedPath = storagePath;
    return made;
}

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, we::IViewEvents* events, bool silent)
        : QWebEnginePage(profile), events_(events), silent_(silent) {}

    // The next navigation is the page's own replacement text, not the web's.
    void ExpectOwnHtml() { ownHtml_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (ownHtml_ && isMainFrame) {
            ownHtml_ = false;
            return true;
        }
        (void)type;
        return events_->OnBeforeNavigate(Text(url), isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override {
        // newWindowRequested has told the control; no window is made here.
        return nullptr;
    }
    void javaScriptAlert(const QUrl& origin, const QString& message) override {
        if (!silent_) {
            QWebEnginePage::javaScriptAlert(origin, message);
        }
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override {
        return silent_ ? false : QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override {
        return silent_ ? false
                       : QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override {
        return silent_ ? QStringList()
                       : QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {
        // A page's console is not the program's log.
    }

private:
    we::IViewEvents* events_;
    bool silent_;
    bool ownHtml_ = false;
};

class View final : public we::IView {
public:
    View(QWidget* parent, we::IViewEvents* events, const we::ViewOptions& options)
        : events_(events), profile_(SharedProfile(options.storagePath)) {
        page_ = std::make_unique<Page>(profile_.get(), events, options.silent);
        QWebEngineSettings* settings = page_->settings();
        // Magnet and other unknown schemes reach acceptNavigationRequest, which
        // decides; nothing is handed to another program behind its back.
        settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        // window.open reaches newWindowRequested, which the control decides on.
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
        // A failed load is reported to the control, which shows its own text
        // or nothing.
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

        view_ = new QWebEngineView(parent);
        view_->hide();
        view_->setPage(page_.get());
        view_->setContextMenuPolicy(Qt::NoContextMenu);

        Page* page = page_.get();
        QObject::connect(page, &QWebEnginePage::loadStarted, page,
                         [this] { events_->OnProgress(0, 100); });
        QObject::connect(page, &QWebEnginePage::loadProgress, page,
                         [this](int progress) { events_->OnProgress(progress, 100); });
        QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                         [this](const QWebEngineLoadingInfo& info) { OnLoading(info); });
        QObject::connect(page, &QWebEnginePage::urlChanged, page, [this](const QUrl& url) {
            // The view shows once a document is there. Until then, after a
            // load that failed and for the empty page, the control's own
            // background stays: no white flash, no blank white page.
            view_->setVisible(url.scheme() != QStringLiteral("about"));
            events_->OnNavigateComplete(Text(url));
            ReportHistory();
        });
        QObject::connect(page, &QWebEnginePage::titleChanged, page, [this](const QString& title) {
            events_->OnTitleChange(title.toStdString());
        });
        QObject::connect(page, &QWebEnginePage::newWindowRequested, page,
                         [this](QWebEngineNewWindowRequest& request) {
                             events_->OnNewWindow(Text(request.requestedUrl()),
                                                  request.isUserInitiated());
                         });
        if (options.silent) {
            QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                             [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                                 page->setFeaturePermission(origin, feature,
                                                            QWebEnginePage::PermissionDeniedByUser);
                             });
        }
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                         [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                             if (status != QWebEnginePage::NormalTerminationStatus) {
                                 qCWarning(lcWebEngine)
                                     << "the page's render process ended abnormally, code" << code;
                             }
                         });
    }

    ~View() override {
        // The view lets go of the page, then the page goes, then (with the
        // last view) the profile: QtWebEngine needs this order.
        delete view_.data();
        page_.reset();
    }

    void Navigate(const std::string& url) override {
        page_->load(QUrl(QString::fromStdString(url)));
    }
    void GoBack() override { page_->triggerAction(QWebEnginePage::Back); }
    void GoForward() override { page_->triggerAction(QWebEnginePage::Forward); }
    void Refresh() override { page_->triggerAction(QWebEnginePage::Reload); }
    void ShowHtml(const std::string& html) override {
        page_->ExpectOwnHtml();
        page_->setHtml(QString::fromStdString(html), page_->url());
    }
    std::string CurrentUrl() const override { return Text(page_->url()); }
    QWidget* Widget() override { return view_.data(); }
    void* NativeObject() override { return view_.data(); }

private:
    void OnLoading(const QWebEngineLoadingInfo& info) {
        qCDebug(lcWebEngine) << "load" << info.status() << info.url() << info.errorDomain()
                             << info.errorCode() << info.errorString();
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                events_->OnProgress(-1, 100);
                events_->OnLoadFinished(Text(info.url()), true, 0);
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus: {
                const int status = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                                       ? info.errorCode()
                                       : 0;
                events_->OnProgress(-1, 100);
                events_->OnLoadFinished(Text(info.url()), false, status);
                break;
            }
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                events_->OnProgress(-1, 100);
                break;
            case QWebEngineLoadingInfo::LoadStartedStatus:
                break;
        }
        ReportHistory();
    }
    void ReportHistory() {
        QWebEngineHistory* history = page_->history();
        events_->OnHistoryChange(history->canGoBack(), history->canGoForward());
    }

    we::IViewEvents* events_;
    std::shared_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<Page> page_;
    QPointer<QWebEngineView> view_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) we::IView* ZunvoCreateWebEngineView(
    int version, QWidget* parent, we::IViewEvents* events, const we::ViewOptions* options) {
    if (version != we::kContractVersion || events == nullptr || options == nullptr) {
        return nullptr;
    }
    // The program does not make the shared OpenGL context at its start (that
    // would load the OpenGL driver for a page that may never show); the web
    // engine makes it now, once, before its first view.
    static const bool initialised = [] {
        QtWebEngineCore::initialize();
        return true;
    }();
    (void)initialised;
    return new View(parent, events, *options);
}

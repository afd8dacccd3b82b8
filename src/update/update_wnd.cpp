/*
 * Shows the client's modal update notice. ShowUpdateNotice builds a CUpdateWnd on the stack inside
 * the UI thread, creates and centres it, passes it to the process-wide shown-observer if one is
 * set, and runs it modally. On window init the manifest text is parsed again to fill the tip and
 * version labels, remember the manual-update address, and hide the manual button for any msg_type
 * other than 1. The observer is guarded by one mutex shared by the setter and the show path.
 */
#include "update/update_wnd.h"

#include <mutex>

#include "platform/messages.h"
#include "platform/shell.h"
#include "update/update_log.h"
#include "update/update_manifest.h"
#include "update/update_texts.h"

namespace zunvo::update {

namespace {

// Function-local statics are built on first use, so the mutex and observer exist whenever either
// is first reached.
std::mutex& ObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

CUpdateWnd::ShownObserver& Observer() {
    static CUpdateWnd::ShownObserver observer;
    return observer;
}

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CUpdateWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_shou", OnManualUpdate)
DUI_END_MESSAGE_MAP()

CUpdateWnd::CUpdateWnd(std::string manifestText) : manifestText_(std::move(manifestText)) {}

DuiLib::CControlUI* CUpdateWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CUpdateWnd::SetShownObserver(ShownObserver observer) {
    std::lock_guard lock(ObserverMutex());
    // Replacing the observer under the lock keeps it from racing the copy taken in
    // ShowUpdateNotice.
    Observer() = std::move(observer);
}

void CUpdateWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    // The notice lives on the stack of the code that shows it.
    DuiLib::CWindowWnd::OnFinalMessage(hWnd);
}

void CUpdateWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    DuiLib::CControlUI* tip = FindControl("tip");
    DuiLib::CControlUI* manual = FindControl("btn_shou");
    if (tip != nullptr) {
        // The tip is hidden before parsing, so it stays hidden when the manifest cannot be used.
        tip->SetVisible(false);
    }
    std::string why;
    const std::optional<UpdateManifest> manifest = ParseUpdateManifest(manifestText_, &why);
    if (!manifest) {
        // The layout's texts stay.
        qCWarning(lcUpdate) << "the update notice got no usable manifest:" << why.c_str();
        return;
    }
    if (tip != nullptr) {
        tip->SetText((std::string(kNewVersionText) + manifest->name).c_str());
    }
    if (DuiLib::CControlUI* version = FindControl("version")) {
        version->SetText(manifest->dest.c_str());
    }
    manualUpdateUrl_ = manifest->url;
    // Anything but an ordinary announcement is a notice to read and close.
    if (manifest->msgType != 1 && manual != nullptr) {
        manual->SetVisible(false);
    }
}

void CUpdateWnd::OnManualUpdate(DuiLib::TNotifyUI&) {
    if (!platform::ShellOpen(manualUpdateUrl_)) {
        qCWarning(lcUpdate) << "the manual-update page could not be opened:"
                            << manualUpdateUrl_.c_str();
    }
    // Posted rather than sent, so the close runs after this click handler returns. It closes
    // whether or not the browser started.
    PostMessage(platform::WM_CLOSE);
}

void ShowUpdateNotice(DuiLib::HWND owner, const std::string& manifestText) {
    platform::RunOnUiThread(
        [&] {
            // A stack object: it lives until ShowModal returns, and the [&] captures stay valid
            // because the call waits.
            CUpdateWnd notice(manifestText);
            if (!notice.Create(owner, "", DuiLib::UI_WNDSTYLE_DIALOG, 0)) {
                qCWarning(lcUpdate) << "the update notice could not be created";
                return;
            }
            notice.CenterWindow();
            CUpdateWnd::ShownObserver observer;
            {
                std::lock_guard lock(ObserverMutex());
                // The observer is copied under the lock and called outside it. An observer that
                // calls SetShownObserver would otherwise lock the non-recursive mutex twice.
                observer = Observer();
            }
            if (observer) {
                observer(notice);
            }
            notice.ShowModal();
        },
        true);
}

void UpdateNoticePresenter::ShowUpdateNotice(const std::string& manifestText) {
    update::ShowUpdateNotice(mainWindow_, manifestText);
}

}  // namespace zunvo::update

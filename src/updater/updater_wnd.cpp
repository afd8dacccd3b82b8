/*
 * Drives one client installation from the updater's window. On init it parses the manifest, fills
 * the labels, keeps the manual-update address and starts a ClientInstaller with this window as its
 * observer. Progress and activity callbacks post UM_UPDATEPROGRESS, which HandleCustomMessage
 * applies to the progress bar. Success posts WM_CLOSE; the final message then quits the message
 * loop and deletes the window, and with it the installer. Failure shows an error box and leaves
 * the window open, so the manual button or btn_auto can still be used.
 */
#include "updater/updater_wnd.h"

#include <QLoggingCategory>

#include "platform/messages.h"
#include "platform/shell.h"
#include "update/update_manifest.h"
#include "update/update_texts.h"

namespace zunvo::updater {

Q_LOGGING_CATEGORY(lcUpdater, "zunvo.updater")

namespace {
// How far the bar moves for each sign of life when the size is unknown.
constexpr int kActivityStride = 5;
}  // namespace

DUI_BEGIN_MESSAGE_MAP(CMainWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_auto", OnAutoUpdate)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_shou", OnManualUpdate)
DUI_END_MESSAGE_MAP()

CMainWnd::CMainWnd(std::string manifestText, UpdaterPlace place)
    : manifestText_(std::move(manifestText)), place_(std::move(place)) {}

// Lets a running installation go: a download still running stops and
// nothing is replaced.
CMainWnd::~CMainWnd() = default;

DuiLib::CControlUI* CMainWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

// Order matters: the base cleanup runs first, then the quit is posted so RunMessageLoop returns.
// delete this comes last, and no member is touched after it.
void CMainWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    platform::PostQuitMessage(0);
    delete this;
}

void CMainWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    DuiLib::SetForegroundWindow(GetHWND());
    tip_ = FindControl("tip");
    // dynamic_cast gives null when the control is not a progress bar, and progress messages are
    // then dropped.
    progress_ = dynamic_cast<DuiLib::CProgressUI*>(FindControl("yun_progress"));
    if (tip_ != nullptr) {
        tip_->SetVisible(false);
    }
    std::string why;
    const std::optional<update::UpdateManifest> manifest =
        update::ParseUpdateManifest(manifestText_, &why);
    if (!manifest) {
        qCWarning(lcUpdater) << "the window got no usable manifest:" << why.c_str();
        return;
    }
    if (tip_ != nullptr) {
        tip_->SetText((std::string(update::kNewVersionText) + manifest->name).c_str());
    }
    if (DuiLib::CControlUI* version = FindControl("version")) {
        version->SetText((std::string(update::kChangesText) + manifest->dest).c_str());
    }
    manualUpdateUrl_ = manifest->url;
    // The download begins with no user action, as soon as the window is initialised.
    StartDownloads();
}

void CMainWnd::StartDownloads() {
    // A running installer blocks a second start, so repeated btn_auto clicks do not restart the
    // download. A finished or failed installer is replaced.
    if (installer_ && installer_->Running()) {
        return;
    }
    std::string why;
    // The manifest is parsed again here rather than kept from OnWindowInit.
    const std::optional<update::UpdateManifest> manifest =
        update::ParseUpdateManifest(manifestText_, &why);
    if (!manifest || !manifest->client) {
        qCWarning(lcUpdater) << "nothing to download";
        return;
    }
    // Every entry would land in the one client file: only the first is the client.
    if (manifest->fileEntries > 1) {
        qCWarning(lcUpdater) << "ignoring" << manifest->fileEntries - 1
                             << "further download entries of the manifest";
    }
    if (tip_ != nullptr) {
        tip_->SetText((std::string(update::kDownloadingText) + manifest->client->name).c_str());
    }
    update::InstallRequest request;
    request.programFolder = place_.programFolder;
    request.fileUrl = manifest->client->url;
    request.version = manifest->version;
    request.versionFile = place_.versionFile;
    // The old installer is destroyed before the new one is built, so two never exist at once.
    installer_.reset();
    // The installer reports to *this. Since installer_ is a member, it is destroyed with the
    // window it reports to.
    installer_ = std::make_unique<update::ClientInstaller>(std::move(request), *this);
    installer_->Start();
}

void CMainWnd::OnAutoUpdate(DuiLib::TNotifyUI&) {
    if (tip_ != nullptr) {
        tip_->SetEnabled(false);
    }
    StartDownloads();
}

void CMainWnd::OnManualUpdate(DuiLib::TNotifyUI&) {
    if (!platform::ShellOpen(manualUpdateUrl_)) {
        qCWarning(lcUpdater) << "the manual-update page could not be opened:"
                             << manualUpdateUrl_.c_str();
    }
}

DuiLib::LRESULT CMainWnd::HandleCustomMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                              DuiLib::LPARAM lParam, DuiLib::BOOL& bHandled) {
    // The base handler runs first; only the progress message is then marked handled here.
    const DuiLib::LRESULT result =
        DuiLib::WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (uMsg == update::UM_UPDATEPROGRESS) {
        if (progress_ != nullptr) {
            // wParam carries either a real percentage or the cycling activity step.
            progress_->SetValue(static_cast<int>(wParam));
        }
        bHandled = TRUE;
    }
    return result;
}

void CMainWnd::OnDownloadProgress(int percent) {
    PostMessage(update::UM_UPDATEPROGRESS, static_cast<DuiLib::WPARAM>(percent), 0);
}

void CMainWnd::OnDownloadActivity(std::int64_t) {
    // No size to measure against: the bar runs round to show the bytes move.
    activityStep_ = (activityStep_ + kActivityStride) % (100 + kActivityStride);
    PostMessage(update::UM_UPDATEPROGRESS, static_cast<DuiLib::WPARAM>(activityStep_), 0);
}

void CMainWnd::OnInstalled() {
    qCInfo(lcUpdater) << "the new client is installed and started";
    // WM_CLOSE leads to OnFinalMessage, which ends the message loop and deletes this window.
    PostMessage(platform::WM_CLOSE);
}

void CMainWnd::OnInstallFailed(update::InstallFailure failure) {
    // Said in the log as well, for whoever runs the updater from a script.
    qCWarning(lcUpdater).noquote()
        << update::DescribeFailure(failure) << "-" << update::kUpdateFailedText;
    // The box blocks until dismissed. The window then stays open with its installer kept, so
    // btn_auto can start a new attempt.
    DuiLib::MessageBoxA(0, update::kUpdateFailedText, update::kUpdateFailedCaption,
                        DuiLib::MB_OK | DuiLib::MB_ICONERROR);
}

}  // namespace zunvo::updater

/*
 * Shows the About dialog. ShowAbout runs it through RunDialog with a heap instance, which deletes
 * itself in OnFinalMessage. On init the version label shows the build version and release date.
 * The help button shows the forum address as its text and the full help-thread address as its
 * tooltip; a click opens that help address in the browser.
 */
#include "windows/about_wnd.h"

#include <QLoggingCategory>

#include "platform/deployment.h"
#include "platform/shell.h"
#include "windows/dialog_runner.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcAbout, "zunvo.windows.about")

// The query goes out as written: its "%3D" stays encoded.
constexpr char kHelpPath[] = "/bbs/forum.php?mod=viewthread&tid=3&extra=page%3D1";

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CAboutWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "btnHelp", OnHelp)
DUI_END_MESSAGE_MAP()

std::string CAboutWnd::VersionLine() {
    // kVersion and kReleaseDate are joined unchanged after the fixed labels.
    return std::string("版本:") + kVersion + " 更新于:" + kReleaseDate;
}

std::string CAboutWnd::HelpAddress() {
    return "http://" + zunvo::platform::ForumHost() + kHelpPath;
}

void CAboutWnd::ShowAbout(DuiLib::HWND owner) {
    RunDialog<CAboutWnd>(
        owner, "AboutWnd", [] { return new CAboutWnd(); }, lcAbout);
}

void CAboutWnd::SetShownObserver(std::function<void(CAboutWnd&)> observer) {
    ShownObservers<CAboutWnd>::Set(std::move(observer));
}

DuiLib::CControlUI* CAboutWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CAboutWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    // Deleted here because ShowAbout's factory created the dialog with new.
    delete this;
}

void CAboutWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    if (DuiLib::CControlUI* version = FindControl("version")) {
        version->SetText(VersionLine().c_str());
    }
    if (DuiLib::CControlUI* help = FindControl("btnHelp")) {
        // The button text is the forum root, while the tooltip and the click both use the
        // help-thread address.
        const std::string forum = "http://" + zunvo::platform::ForumHost() + "/bbs/forum.php";
        help->SetText(forum.c_str());
        help->SetToolTip(HelpAddress().c_str());
    }
}

void CAboutWnd::OnHelp(DuiLib::TNotifyUI&) {
    // A browser that fails to start is only logged; the dialog stays open.
    if (!zunvo::platform::ShellOpen(HelpAddress())) {
        qCWarning(lcAbout) << "the web browser could not be started for the help page";
    }
}

}  // namespace zunvo::windows

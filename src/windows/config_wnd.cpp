/*
 * Implements the settings window, where each click writes one setting to the settings file
 * straight away. OnWindowInit must run before any handler: it resolves the edit and tab controls,
 * fixes settingsPath_, and copies the stored values into the controls. Every handler writes
 * through WriteSetting. The home page handler also posts UM_RELOADHOME to the owner and closes the
 * window, and the magnet option also registers or removes the protocol. The folder dialog is
 * reached through a replaceable chooser guarded by a mutex.
 */
#include "windows/config_wnd.h"

#include <QFileDialog>
#include <QLoggingCategory>
#include <mutex>

#include "platform/client_messages.h"
#include "platform/paths.h"
#include "platform/protocol_registration.h"
#include "platform/settings.h"
#include "windows/dialog_runner.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcConfig, "zunvo.windows.config")

namespace pf = zunvo::platform;
namespace keys = zunvo::platform::settings;

// The client executable the magnet handler entry starts.
constexpr char kClientProgram[] = "zunvo影音";

// These are function-local statics, created on first use, so a test can install a chooser from any
// thread before any window exists.
std::mutex& ChooserMutex() {
    static std::mutex mutex;
    return mutex;
}

CConfigWnd::FolderChooser& Chooser() {
    static CConfigWnd::FolderChooser chooser;
    return chooser;
}

// This is the default chooser. An empty QString from the dialog means the user cancelled and
// becomes nullopt.
std::optional<std::string> ChooseWithDialog(QWidget* parent, const std::string& title,
                                            const std::string& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                             QString::fromStdString(startFolder),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CConfigWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "btnHome", OnSetHome)
DUI_ON_MSGTYPE_CTRNAME("click", "btnDown", OnChooseFolder)
DUI_ON_MSGTYPE_CTRNAME("click", "close", OnCloseQuits)
DUI_ON_MSGTYPE_CTRNAME("click", "hide", OnCloseHides)
DUI_ON_MSGTYPE_CTRNAME("click", "tabchanggui", OnGeneralPage)
DUI_ON_MSGTYPE_CTRNAME("click", "tabrejian", OnHotkeyPage)
DUI_ON_MSGTYPE_CTRNAME("click", "baoliu", OnKeepHistory)
DUI_ON_MSGTYPE_CTRNAME("click", "no_baoliu", OnKeepNoHistory)
DUI_ON_MSGTYPE_CTRNAME("selectchanged", "guanlian", OnMagnetHandler)
DUI_END_MESSAGE_MAP()

CConfigWnd::CConfigWnd(DuiLib::HWND owner) : owner_(owner) {}

void CConfigWnd::ShowConfig(DuiLib::HWND owner) {
    RunDialog<CConfigWnd>(
        owner, "configWnd", [owner] { return new CConfigWnd(owner); }, lcConfig);
}

void CConfigWnd::SetShownObserver(std::function<void(CConfigWnd&)> observer) {
    ShownObservers<CConfigWnd>::Set(std::move(observer));
}

void CConfigWnd::SetFolderChooser(FolderChooser chooser) {
    std::lock_guard lock(ChooserMutex());
    Chooser() = std::move(chooser);
}

DuiLib::CControlUI* CConfigWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CConfigWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CConfigWnd::Select(const char* name) {
    if (auto* option = dynamic_cast<DuiLib::COptionUI*>(FindControl(name))) {
        // Passing false selects the option without firing selectchanged. Because of that,
        // initialising guanlian does not re-run OnMagnetHandler and register the protocol again.
        option->Selected(true, false);
    }
}

void CConfigWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    // The data folder is ensured before settingsPath_ is taken. That path is then used for every
    // later read and write in this window.
    pf::EnsureFolder(pf::DataFolder());
    settingsPath_ = pf::SettingsPath();
    homeURL_ = dynamic_cast<DuiLib::CEditUI*>(FindControl("homeURL"));
    downURL_ = dynamic_cast<DuiLib::CEditUI*>(FindControl("downURL"));
    tabConfig_ = dynamic_cast<DuiLib::CTabLayoutUI*>(FindControl("tabConfig"));
    if (homeURL_ != nullptr) {
        homeURL_->SetText(pf::ReadSetting(keys::HomeUrl, settingsPath_).c_str());
        homeURL_->SetSel(0, 0);  // the address from its start
    }
    if (downURL_ != nullptr) {
        downURL_->SetText(pf::ReadSetting(keys::DownUrl, settingsPath_).c_str());
        downURL_->SetSel(0, 0);
    }
    // A stored bColse of 0 selects hide, and any other value selects close. For example, a stored
    // 2 shows close, just as OnCloseQuits's 1 does. For bBaoliu, any nonzero value selects baoliu.
    Select(pf::ReadSetting(keys::bColse, settingsPath_) == 0 ? "hide" : "close");
    Select(pf::ReadSetting(keys::bBaoliu, settingsPath_) != 0 ? "baoliu" : "no_baoliu");
    if (auto* handler = dynamic_cast<DuiLib::COptionUI*>(FindControl("guanlian"))) {
        handler->Selected(pf::ReadSetting(keys::bGuanlian, settingsPath_) != 0, false);
    }
}

void CConfigWnd::OnSetHome(DuiLib::TNotifyUI&) {
    // A missing control or an empty edit saves an empty home page. The owner is told to reload,
    // and the window closes, even if the write failed.
    const std::string home = homeURL_ != nullptr ? std::string(homeURL_->GetText()) : std::string();
    if (!pf::WriteSetting(keys::HomeUrl, home, settingsPath_)) {
        qCWarning(lcConfig) << "the home page could not be saved";
    }
    pf::PostMessage(owner_, pf::UM_RELOADHOME, 0, 0);
    PostMessage(pf::WM_CLOSE);
}

void CConfigWnd::OnChooseFolder(DuiLib::TNotifyUI&) {
    // The chooser is copied under the lock and called only after the lock is released. This way a
    // modal dialog never holds the mutex while SetFolderChooser is called from another thread.
    FolderChooser chooser;
    {
        std::lock_guard lock(ChooserMutex());
        chooser = Chooser();
    }
    if (!chooser) {
        chooser = ChooseWithDialog;
    }
    const std::string current =
        downURL_ != nullptr ? std::string(downURL_->GetText()) : std::string();
    const std::optional<std::string> folder = chooser(GetWidget(), kFolderTitle, current);
    // An empty folder string is treated like a cancel, so neither the edit nor DownUrl is cleared.
    if (!folder || folder->empty()) {
        return;  // cancelled: nothing changes
    }
    if (downURL_ != nullptr) {
        // The edit shows the new folder even if saving it fails; only the warning records the
        // failure.
        downURL_->SetText(folder->c_str());
    }
    if (!pf::WriteSetting(keys::DownUrl, *folder, settingsPath_)) {
        qCWarning(lcConfig) << "the download folder could not be saved";
    }
}

void CConfigWnd::OnCloseQuits(DuiLib::TNotifyUI&) {
    pf::WriteSetting(keys::bColse, 1, settingsPath_);
}

void CConfigWnd::OnCloseHides(DuiLib::TNotifyUI&) {
    pf::WriteSetting(keys::bColse, 0, settingsPath_);
}

void CConfigWnd::ShowPage(int page) {
    // Page indices follow the child order of the tab layout: 0 for OnGeneralPage and 1 for
    // OnHotkeyPage.
    if (tabConfig_ != nullptr) {
        tabConfig_->SelectItem(page);
    }
}

void CConfigWnd::OnGeneralPage(DuiLib::TNotifyUI&) {
    ShowPage(0);
}

void CConfigWnd::OnHotkeyPage(DuiLib::TNotifyUI&) {
    ShowPage(1);
}

void CConfigWnd::OnKeepHistory(DuiLib::TNotifyUI&) {
    pf::WriteSetting(keys::bBaoliu, 1, settingsPath_);
}

void CConfigWnd::OnKeepNoHistory(DuiLib::TNotifyUI&) {
    pf::WriteSetting(keys::bBaoliu, 0, settingsPath_);
}

void CConfigWnd::OnMagnetHandler(DuiLib::TNotifyUI& msg) {
    // The sender is the guanlian option itself. Its new selection state decides both the stored
    // bGuanlian and whether the protocol is registered or removed.
    const auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
    if (option == nullptr) {
        return;
    }
    if (option->IsSelected()) {
        pf::WriteSetting(keys::bGuanlian, 1, settingsPath_);
        // Only a return of 1 counts as success, and anything else is just logged. bGuanlian has
        // already been written by this point, whatever the registration returns.
        if (pf::RegisterMagnetProtocol(pf::ProgramFile(kClientProgram)) != 1) {
            qCWarning(lcConfig) << "could not register as the magnet link handler";
        }
    } else {
        pf::WriteSetting(keys::bGuanlian, 0, settingsPath_);
        if (pf::RemoveMagnetProtocol() != 1) {
            qCWarning(lcConfig) << "could not remove the magnet link handler";
        }
    }
}

}  // namespace zunvo::windows

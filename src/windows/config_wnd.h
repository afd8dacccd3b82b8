#pragma once

#include <functional>
#include <optional>
#include <string>

#include "toolkit/toolkit.h"

class QWidget;

namespace zunvo::windows {

// The settings window. Every change is written to the settings file when it
// is clicked; there is no OK or Cancel:
// - `hide` / `close`: what closing the main window does (bColse);
// - `homeURL` with `btnHome`: the film library's home page (HomeUrl); the
//   main window is told to load it (UM_RELOADHOME) and the window closes;
// - `downURL` with `btnDown`: the download folder (DownUrl), chosen in a
//   folder dialog, never typed;
// - `baoliu` / `no_baoliu`: whether played items are kept in the history
//   (bBaoliu);
// - `guanlian`, "设为磁力链接默认播放器": whether the program is the
//   desktop's handler of magnet links (bGuanlian, and the registration).
// Allocate it with new: it deletes itself when its window is gone.
class CConfigWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const char* kClassName = "ConfigWnd";
    static constexpr const char* kFolderTitle = "请选择需目录";

    // `owner` is the main window, which receives UM_RELOADHOME.
    explicit CConfigWnd(DuiLib::HWND owner);

    // Opens the window over `owner` (title "configWnd") and returns when it
    // has closed. Callable from any thread.
    static void ShowConfig(DuiLib::HWND owner);
    // Called with every settings window once it is built and about to run
    // modally.
    static void SetShownObserver(std::function<void(CConfigWnd&)> observer);
    // The folder dialog: the chosen folder, or nothing when cancelled. Tests
    // put their own in place; an empty function restores the real dialog.
    using FolderChooser = std::function<std::optional<std::string>(
        QWidget* parent, const std::string& title, const std::string& startFolder)>;
    static void SetFolderChooser(FolderChooser chooser);

    DuiLib::CControlUI* FindControl(const char* name) const;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "Config.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnSetHome(DuiLib::TNotifyUI& msg);
    void OnChooseFolder(DuiLib::TNotifyUI& msg);
    void OnCloseQuits(DuiLib::TNotifyUI& msg);
    void OnCloseHides(DuiLib::TNotifyUI& msg);
    void OnGeneralPage(DuiLib::TNotifyUI& msg);
    void OnHotkeyPage(DuiLib::TNotifyUI& msg);
    void OnKeepHistory(DuiLib::TNotifyUI& msg);
    void OnKeepNoHistory(DuiLib::TNotifyUI& msg);
    void OnMagnetHandler(DuiLib::TNotifyUI& msg);
    void Select(const char* name);
    void ShowPage(int page);

    DuiLib::HWND owner_;
    std::string settingsPath_;
    DuiLib::CEditUI* homeURL_ = nullptr;
    DuiLib::CEditUI* downURL_ = nullptr;
    DuiLib::CTabLayoutUI* tabConfig_ = nullptr;
};

}  // namespace zunvo::windows

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"
#include "update/client_installer.h"

namespace zunvo::updater {

// Where the updater installs and what it records.
struct UpdaterPlace {
    std::string programFolder;  // the updater's own folder, where the client lives
    std::string versionFile;    // the updater's settings file
};

// The updater's one window: the announced version's changes, the progress
// of the new client's download, and the manual-update button for when the
// update fails. It starts the installation as soon as it is built; when the
// new client runs, the window closes and the updater ends.
class CMainWnd : public DuiLib::WindowImplBase, public update::ClientInstallerObserver {
public:
    static constexpr const char* kClassName = "Update";

    CMainWnd(std::string manifestText, UpdaterPlace place);
    ~CMainWnd() override;

    DuiLib::CControlUI* FindControl(const char* name) const;

    // ClientInstallerObserver, on the UI thread.
    void OnDownloadProgress(int percent) override;
    void OnDownloadActivity(std::int64_t bytes) override;
    void OnInstalled() override;
    void OnInstallFailed(update::InstallFailure failure) override;

    void OnFinalMessage(DuiLib::HWND hWnd) override;
    DuiLib::LRESULT HandleCustomMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                        DuiLib::LPARAM lParam, DuiLib::BOOL& bHandled) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return "skin_update\\"; }
    DuiLib::CDuiString GetSkinFile() override { return "main.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnAutoUpdate(DuiLib::TNotifyUI& msg);
    void OnManualUpdate(DuiLib::TNotifyUI& msg);
    // Installs the manifest's client (its first `File` entry).
    void StartDownloads();

    std::string manifestText_;
    UpdaterPlace place_;
    std::string manualUpdateUrl_;
    DuiLib::CControlUI* tip_ = nullptr;
    DuiLib::CProgressUI* progress_ = nullptr;
    int activityStep_ = 0;
    std::unique_ptr<update::ClientInstaller> installer_;
};

}  // namespace zunvo::updater

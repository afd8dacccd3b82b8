#pragma once

#include <functional>
#include <string>

#include "toolkit/toolkit.h"
#include "update/update_check.h"

namespace zunvo::update {

// The client's update notice: the announced version's changes and, for an
// ordinary announcement (msg_type 1), the button that opens the
// manual-update page. Nothing is downloaded here.
class CUpdateWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const char* kClassName = "Update";

    explicit CUpdateWnd(std::string manifestText);

    DuiLib::CControlUI* FindControl(const char* name) const;

    // Called with every notice once it is built and about to run modally;
    // tests use it to look at the notice and answer it as a user would.
    using ShownObserver = std::function<void(CUpdateWnd&)>;
    static void SetShownObserver(ShownObserver observer);

    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "Update.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnManualUpdate(DuiLib::TNotifyUI& msg);

    std::string manifestText_;
    std::string manualUpdateUrl_;
};

// Shows the notice modally over `owner` and returns when it has closed.
// Callable from any thread: the window runs on the UI thread while the
// caller waits.
void ShowUpdateNotice(DuiLib::HWND owner, const std::string& manifestText);

// The client's answer to the update check: the notice over the main window.
class UpdateNoticePresenter : public UpdateCheckObserver {
public:
    explicit UpdateNoticePresenter(DuiLib::HWND mainWindow) : mainWindow_(mainWindow) {}
    void ShowUpdateNotice(const std::string& manifestText) override;

private:
    DuiLib::HWND mainWindow_;
};

}  // namespace zunvo::update

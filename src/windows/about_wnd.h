#pragma once

#include <functional>
#include <string>

#include "toolkit/toolkit.h"

namespace zunvo::windows {

// The about window: the tagline, the version line and `btnHelp`, which opens
// the help thread on the forum in the user's web browser (the window stays).
// Allocate it with new: it deletes itself when its window is gone.
class CAboutWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const char* kClassName = "AboutWnd";
    static constexpr const char* kVersion = "2.7.1";
    static constexpr const char* kReleaseDate = "2017-03-21";

    CAboutWnd() = default;

    // "版本:2.7.1 更新于:2017-03-21".
    static std::string VersionLine();
    // The help thread on the deployment's forum host.
    static std::string HelpAddress();

    // Opens the window over `owner` (title "AboutWnd") and returns when it
    // has closed. Callable from any thread.
    static void ShowAbout(DuiLib::HWND owner);
    static void SetShownObserver(std::function<void(CAboutWnd&)> observer);

    DuiLib::CControlUI* FindControl(const char* name) const;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "About.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnHelp(DuiLib::TNotifyUI& msg);
};

}  // namespace zunvo::windows

#pragma once

#include <functional>

#include "toolkit/toolkit.h"

namespace zunvo::windows {

// The add-bookmark window: a site's name (`edit_name`) and address
// (`edit_url`). `Add` checks the address first, then the name (a reminder in
// the system message box while one is empty; the window stays), then hands
// both to the owner with UM_ADDBOOKMARK (sent: the owner has stored the
// bookmark when the send returns) and closes. Allocate it with new: it
// deletes itself when its window is gone.
class CAddWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const char* kClassName = "AddWnd";
    static constexpr const char* kNoAddress = "请填写地址";
    static constexpr const char* kNoName = "请填名称";
    static constexpr const char* kReminderCaption = "提醒";

    // `owner` is the main window, which stores the bookmark.
    explicit CAddWnd(DuiLib::HWND owner);

    // Opens the window over `owner` and returns when it has closed. Callable
    // from any thread.
    static void ShowAdd(DuiLib::HWND owner);
    static void SetShownObserver(std::function<void(CAddWnd&)> observer);

    DuiLib::CControlUI* FindControl(const char* name) const;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "Add.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnAdd(DuiLib::TNotifyUI& msg);

    DuiLib::HWND owner_;
};

}  // namespace zunvo::windows

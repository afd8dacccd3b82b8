#pragma once

#include <string>

#include "toolkit/toolkit.h"

namespace zunvo::windows {

// A popup menu built from a layout whose items are list elements. A click on
// an item reports the item's name once, as an asynchronous notification of
// that type from the owner control, and closes the menu; losing focus or
// Escape closes it without a report. The object deletes itself when its
// window is gone: allocate it with new and hand it over with ShowAt.
class CMenuWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    CMenuWnd() = default;

    // Opens the menu of `layout` for `owner` with its top-left corner at the
    // screen point (x, y), kept inside the work area. Does nothing (and keeps
    // ownership with the caller) when owner is null or layout is empty;
    // returns whether the menu opened.
    bool ShowAt(const char* layout, DuiLib::CControlUI* owner, int x, int y);

    DuiLib::CPaintManagerUI& Manager() { return manager_; }
    DuiLib::CControlUI* FindControl(const char* name) const { return manager_.FindControl(name); }

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                  DuiLib::LPARAM lParam) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return "MenuWnd"; }
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    void BuildContent();
    void PlaceInWorkArea();
    void RequestClose();

    bool closing_ = false;
    bool picked_ = false;
    std::string layout_;
    DuiLib::CPaintManagerUI manager_;
    DuiLib::CControlUI* owner_ = nullptr;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace zunvo::windows

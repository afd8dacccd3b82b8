#pragma once

#include <functional>

#include "toolkit/toolkit.h"

namespace zunvo::windows {

// The client's skinned notice and question box. One button (OK) unless the
// button mode is 1, which adds the cancel button. The answer is 1 for OK, 2
// for cancel and for every other way of closing the box.
class CMessageBox : public DuiLib::WindowImplBase {
public:
    static constexpr const char* kTitle = "zunvo影音温馨提示";
    static constexpr int kAnswerOk = 1;
    static constexpr int kAnswerCancel = 2;

    CMessageBox(const char* text, int buttonMode, const char* okText, const char* cancelText);

    int Answer() const { return answer_; }
    // The box's own controls (for the code that fills it and for tests).
    DuiLib::CControlUI* FindControl(const char* name) const;

    // Called with every box once it is filled and about to run modally;
    // tests use it to answer the box as a user would.
    using ShownObserver = std::function<void(CMessageBox&)>;
    static void SetShownObserver(ShownObserver observer);

    void OnFinalMessage(DuiLib::HWND hWnd) override;
    void InitWindow() override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "MessageBox.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return "MessageBox"; }

private:
    void OnWindowInit(DuiLib::TNotifyUI& msg);
    void OnOk(DuiLib::TNotifyUI& msg);
    void OnCancel(DuiLib::TNotifyUI& msg);

    const char* title_;
    const char* text_;
    int buttonMode_;
    const char* okText_;
    const char* cancelText_;
    int answer_ = kAnswerCancel;
};

// Shows the box modally over `owner` and returns 1 (OK) or 2 (cancel or
// closed). Callable from any thread: the box runs on the UI thread while the
// caller waits.
int ShowMessageBox(DuiLib::HWND owner, const char* text, int buttonMode, const char* okText,
                   const char* cancelText);

}  // namespace zunvo::windows

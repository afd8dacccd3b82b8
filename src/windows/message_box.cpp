#include "windows/message_box.h"

#include <QLoggingCategory>
#include <mutex>

#include "platform/messages.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcBox, "zunvo.windows")

std::mutex& ObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

CMessageBox::ShownObserver& Observer() {
    static CMessageBox::ShownObserver observer;
    return observer;
}

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CMessageBox, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_ok", OnOk)
DUI_ON_MSGTYPE_CTRNAME("click", "btn_cancel", OnCancel)
DUI_ON_MSGTYPE_CTRNAME("click", "closebtn", OnCancel)
DUI_END_MESSAGE_MAP()

CMessageBox::CMessageBox(const char* text, int buttonMode, const char* okText,
                         const char* cancelText)
    : title_(kTitle),
      text_(text ? text : ""),
      buttonMode_(buttonMode),
      okText_(okText ? okText : ""),
      cancelText_(cancelText ? cancelText : "") {}

void CMessageBox::SetShownObserver(ShownObserver observer) {
    std::lock_guard lock(ObserverMutex());
    Observer() = std::move(observer);
}

DuiLib::CControlUI* CMessageBox::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CMessageBox::OnFinalMessage(DuiLib::HWND hWnd) {
    // The box lives on the caller's stack: nothing to delete here.
    DuiLib::CWindowWnd::OnFinalMessage(hWnd);
}

void CMessageBox::InitWindow() {}

void CMessageBox::OnWindowInit(DuiLib::TNotifyUI&) {
    const std::pair<const char*, const char*> texts[] = {{"Labet_title", title_},
                                                         {"message_text", text_},
                                                         {"btn_ok", okText_},
                                                         {"btn_cancel", cancelText_}};
    for (const auto& [name, text] : texts) {
        if (DuiLib::CControlUI* control = m_PaintManager.FindControl(name)) {
            control->SetText(text);
        } else {
            qCWarning(lcBox) << "message box layout lacks" << name;
        }
    }
    if (buttonMode_ != 1) {
        if (DuiLib::CControlUI* cancel = m_PaintManager.FindControl("btn_cancel")) {
            cancel->SetVisible(false);
        }
    }
}

void CMessageBox::OnOk(DuiLib::TNotifyUI&) {
    answer_ = kAnswerOk;
    PostMessage(zunvo::platform::WM_CLOSE);
}

void CMessageBox::OnCancel(DuiLib::TNotifyUI&) {
    answer_ = kAnswerCancel;
    PostMessage(zunvo::platform::WM_CLOSE);
}

int ShowMessageBox(DuiLib::HWND owner, const char* text, int buttonMode, const char* okText,
                   const char* cancelText) {
    int answer = CMessageBox::kAnswerCancel;
    auto run = [&] {
        CMessageBox box(text, buttonMode, okText, cancelText);
        if (!box.Create(owner, "messagebox", DuiLib::UI_WNDSTYLE_DIALOG, 0)) {
            qCWarning(lcBox) << "message box could not be created:" << (text ? text : "");
            return;
        }
        box.CenterWindow();
        CMessageBox::ShownObserver observer;
        {
            std::lock_guard lock(ObserverMutex());
            observer = Observer();
        }
        if (observer) {
            observer(box);
        }
        box.ShowModal();
        answer = box.Answer();
    };
    zunvo::platform::RunOnUiThread(run, /*wait=*/true);
    return answer;
}

}  // namespace zunvo::windows

/*
 * Collects a bookmark's name and address in a modal dialog and hands them to the owning window.
 * ShowAdd runs the dialog through RunDialog on the UI thread, and windowinit puts the focus in the
 * name field. The Add click checks both fields, sends UM_ADDBOOKMARK to the owner and then posts
 * WM_CLOSE, after which OnFinalMessage frees the object.
 */
#include "windows/add_wnd.h"

#include <QLoggingCategory>

#include "platform/client_messages.h"
#include "windows/dialog_runner.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcAdd, "zunvo.windows.add")

namespace pf = zunvo::platform;

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CAddWnd, DuiLib::WindowImplBase)
DUI_ON_MSGTYPE("windowinit", OnWindowInit)
DUI_ON_MSGTYPE_CTRNAME("click", "Add", OnAdd)
DUI_END_MESSAGE_MAP()

CAddWnd::CAddWnd(DuiLib::HWND owner) : owner_(owner) {}

void CAddWnd::ShowAdd(DuiLib::HWND owner) {
    // The factory lambda runs inside RunDialog on the UI thread, so the object is allocated there.
    // If creation fails, it is deleted and a warning is logged to lcAdd.
    RunDialog<CAddWnd>(
        owner, "", [owner] { return new CAddWnd(owner); }, lcAdd);
}

void CAddWnd::SetShownObserver(std::function<void(CAddWnd&)> observer) {
    ShownObservers<CAddWnd>::Set(std::move(observer));
}

DuiLib::CControlUI* CAddWnd::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

void CAddWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    // The base cleanup runs first; after delete this, no member may be touched.
    delete this;
}

void CAddWnd::OnWindowInit(DuiLib::TNotifyUI&) {
    // The name is typed first.
    if (DuiLib::CControlUI* name = FindControl("edit_name")) {
        name->SetFocus();
    }
}

void CAddWnd::OnAdd(DuiLib::TNotifyUI&) {
    const DuiLib::CControlUI* nameEdit = FindControl("edit_name");
    const DuiLib::CControlUI* addressEdit = FindControl("edit_url");
    const std::string name = nameEdit != nullptr ? std::string(nameEdit->GetText()) : "";
    const std::string address = addressEdit != nullptr ? std::string(addressEdit->GetText()) : "";
    // Neither is trimmed: a text of spaces counts as filled in.
    if (address.empty()) {
        DuiLib::MessageBoxA(GetHWND(), kNoAddress, kReminderCaption, DuiLib::MB_OK);
        return;
    }
    if (name.empty()) {
        DuiLib::MessageBoxA(GetHWND(), kNoName, kReminderCaption, DuiLib::MB_OK);
        return;
    }
    // The message is sent rather than posted because both pointers point into local strings that
    // die when OnAdd returns. The owner must have copied them before the send returns.
    pf::SendMessage(owner_, pf::UM_ADDBOOKMARK, reinterpret_cast<pf::WPARAM>(name.c_str()),
                    reinterpret_cast<pf::LPARAM>(address.c_str()));
    PostMessage(pf::WM_CLOSE);
}

}  // namespace zunvo::windows

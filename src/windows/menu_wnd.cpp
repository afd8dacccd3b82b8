#include "windows/menu_wnd.h"

#include <QLoggingCategory>

#include "windows/menu_placement.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcMenu, "zunvo.windows")

namespace pf = zunvo::platform;

}  // namespace

bool CMenuWnd::ShowAt(const char* layout, DuiLib::CControlUI* owner, int x, int y) {
    if (owner == nullptr || layout == nullptr || *layout == '\0') {
        return false;
    }
    layout_ = layout;
    x_ = x;
    y_ = y;
    owner_ = owner;
    closing_ = false;
    picked_ = false;
    const DuiLib::HWND parent = owner->GetManager() ? owner->GetManager()->GetPaintWindow() : 0;
    if (!Create(parent, "",
                DuiLib::WS_POPUP | DuiLib::WS_VISIBLE | DuiLib::WS_CLIPSIBLINGS |
                    DuiLib::WS_CLIPCHILDREN,
                DuiLib::WS_EX_TOPMOST | DuiLib::WS_EX_WINDOWEDGE)) {
        qCWarning(lcMenu) << "menu window could not be created for" << layout;
        return false;
    }
    DuiLib::HWND top = GetHWND();
    for (DuiLib::HWND up = DuiLib::GetParent(top); up != 0; up = DuiLib::GetParent(up)) {
        top = up;
    }
    ShowWindow(true, true);
    if (top != GetHWND()) {
        // Keeps the caller's frame looking active while the menu has focus.
        pf::SendMessage(top, DuiLib::WM_NCACTIVATE, 1, 0);
    }
    return true;
}

void CMenuWnd::BuildContent() {
    manager_.Init(GetHWND(), "menu");
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(layout_, nullptr, nullptr, &manager_);
    if (root == nullptr) {
        qCWarning(lcMenu) << "menu layout" << layout_.c_str()
                          << "could not be built:" << builder.GetLastErrorMessage().c_str();
        return;
    }
    manager_.AttachDialog(root);
    manager_.AddNotifier(this);
    const DuiLib::SIZE size = manager_.GetInitSize();
    if (size.cx > 0 && size.cy > 0) {
        ResizeClient(size.cx, size.cy);
    }
    PlaceInWorkArea();
}

void CMenuWnd::PlaceInWorkArea() {
    DuiLib::RECT own{};
    DuiLib::GetWindowRect(GetHWND(), &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const DuiLib::RECT wanted{x_, y_, x_ + width, y_ + height};
    DuiLib::MONITORINFO info;
    const DuiLib::HMONITOR monitor =
        DuiLib::MonitorFromWindow(GetHWND(), DuiLib::MONITOR_DEFAULTTOPRIMARY);
    if (!DuiLib::GetMonitorInfoA(monitor, &info)) {
        info.rcWork = wanted;
    }
    const DuiLib::POINT where = PlaceMenuInWorkArea(wanted, info.rcWork);
    DuiLib::SetWindowPos(GetHWND(), 0, where.x, where.y, 0, 0,
                         DuiLib::SWP_NOSIZE | DuiLib::SWP_NOZORDER | DuiLib::SWP_NOACTIVATE);
}

void CMenuWnd::RequestClose() {
    PostMessage(pf::WM_CLOSE);
}

void CMenuWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == "itemclick") {
        const DuiLib::CDuiString name = msg.pSender ? msg.pSender->GetName() : "";
        if (name.empty() || picked_) {
            return;
        }
        picked_ = true;
        ShowWindow(false, false);
        DuiLib::CPaintManagerUI* ownerManager = owner_ ? owner_->GetManager() : nullptr;
        if (ownerManager != nullptr && ownerManager->IsLive(owner_)) {
            ownerManager->SendNotify(owner_, name.c_str(), 0, 0, /*async=*/true);
        }
        RequestClose();
    } else if (msg.sType == "itemselect") {
        RequestClose();
    }
}

DuiLib::LRESULT CMenuWnd::HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam,
                                        DuiLib::LPARAM lParam) {
    switch (uMsg) {
        case pf::WM_CREATE: {
            const DuiLib::LRESULT result = DuiLib::CWindowWnd::HandleMessage(uMsg, wParam, lParam);
            BuildContent();
            return result;
        }
        case pf::WM_KILLFOCUS:
            if (static_cast<DuiLib::HWND>(wParam) == GetHWND()) {
                return 1;
            }
            RequestClose();
            break;
        case pf::WM_CLOSE:
            if (closing_) {
                return 1;
            }
            closing_ = true;
            break;
        case pf::WM_KEYDOWN:
            if (wParam == pf::VK_ESCAPE) {
                RequestClose();
                return 1;
            }
            break;
        default:
            break;
    }
    DuiLib::LRESULT result = 0;
    if (manager_.PreMessageHandler(uMsg, wParam, lParam, result)) {
        return result;
    }
    return DuiLib::CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::OnFinalMessage(DuiLib::HWND hWnd) {
    DuiLib::CWindowWnd::OnFinalMessage(hWnd);
    delete this;
}

}  // namespace zunvo::windows

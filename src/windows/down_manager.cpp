/*
 * Drives the download manager window as a view and controller over a DownloadQueue that it owns.
 * The queue reports back through the observer callbacks, which insert, refill or remove rows of
 * down_list built from the row layout. User commands from the context menu, double-click and the
 * clear button go back to the queue by row index. CreateHidden must be called once after
 * construction: it makes the window and hides it, and only then starts the queue, so rows arrive
 * into a list that already exists. A finished file is handed to play_ after the window hides.
 */
#include "windows/down_manager.h"

#include <QLoggingCategory>
#include <QTimer>

#include "platform/shell.h"
#include "windows/menu_wnd.h"
#include "windows/message_box.h"

namespace zunvo::windows {
namespace {

Q_LOGGING_CATEGORY(lcDownManager, "zunvo.windows.down")

constexpr char kRowLayout[] = "down_item.xml";
constexpr char kMenuLayout[] = "menu_down.xml";

}  // namespace

DUI_BEGIN_MESSAGE_MAP(CDownManager, DuiLib::WindowImplBase)
DUI_ON_MENU_CTRNAME("down_list", OnMenu)
DUI_ON_MSGTYPE("menu_open", OnMenuOpen)
DUI_ON_MSGTYPE("menu_pause", OnMenuPause)
DUI_ON_MSGTYPE("menu_down", OnMenuResume)
DUI_ON_MSGTYPE("menu_delete", OnMenuDelete)
DUI_ON_MSGTYPE("menu_play", OnMenuPlay)
DUI_ON_MSGTYPE("itemactivate", OnItemActivate)
DUI_ON_CLICK_CTRNAME("btn_clear", OnClear)
DUI_END_MESSAGE_MAP()

CDownManager::CDownManager() : queue_(std::make_unique<download::DownloadQueue>()) {
    // The queue calls back into this object; the destructor detaches it again before freeing the
    // queue.
    queue_->SetObserver(this);
}

CDownManager::~CDownManager() {
    *alive_ = false;
    queue_->SetObserver(nullptr);
    queue_.reset();  // stops the engine before the rows go
}

bool CDownManager::CreateHidden(DuiLib::HWND owner) {
    // WS_VISIBLE is part of the style, so the window is hidden straight after centring.
    if (Create(owner, kTitle, DuiLib::WS_VISIBLE | DuiLib::WS_OVERLAPPEDWINDOW,
               DuiLib::WS_EX_ACCEPTFILES | DuiLib::WS_EX_WINDOWEDGE) == 0) {
        qCWarning(lcDownManager) << "the download manager's window could not be created";
        return false;
    }
    CenterWindow();
    ShowWindow(false, false);
    queue_->InitDownloads();
    return true;
}

void CDownManager::InitWindow() {
    // This is called during Create once the layout is loaded. Until then list_ is null, and every
    // row callback returns early.
    list_ = static_cast<DuiLib::CListUI*>(m_PaintManager.FindControl("down_list"));
}

void CDownManager::ShowCentered() {
    // Before CreateHidden succeeds there is no handle, so the show request is skipped.
    if (GetHWND() == 0) {
        return;
    }
    CenterWindow();
    ShowWindow(true, true);
}

DuiLib::LRESULT CDownManager::OnClose(DuiLib::UINT, DuiLib::WPARAM, DuiLib::LPARAM,
                                      DuiLib::BOOL& bHandled) {
    // Closing only hides: the tasks go on.
    ShowWindow(false, false);
    // Marking the close as handled keeps the base class from destroying the window, so the object
    // and its queue stay alive.
    bHandled = TRUE;
    return 0;
}

DuiLib::CControlUI* CDownManager::FindControl(const char* name) const {
    return m_PaintManager.FindControl(name);
}

DuiLib::CControlUI* CDownManager::RowControl(int row, const char* name) const {
    // A row outside 0..count-1 gives null instead of being passed to the list.
    if (list_ == nullptr || row < 0 || row >= list_->GetCount()) {
        return nullptr;
    }
    return m_PaintManager.FindSubControlByName(list_->GetItemAt(row), name);
}

int CDownManager::SelectedRow() const {
    return list_ != nullptr ? list_->GetCurSel() : -1;
}

void CDownManager::Fill(DuiLib::CControlUI* row, const download::TaskRow& task) {
    // Each sub-control is optional in the row layout, and missing ones are skipped. The speed
    // cell's tooltip carries the task's failure text.
    auto find = [&](const char* name) { return m_PaintManager.FindSubControlByName(row, name); };
    if (DuiLib::CControlUI* name = find("down_name")) {
        name->SetText(task.name.c_str());
        name->SetToolTip(task.name.c_str());
    }
    if (DuiLib::CControlUI* size = find("down_size")) {
        size->SetText(task.sizeText.c_str());
    }
    if (DuiLib::CControlUI* speed = find("speed")) {
        speed->SetText(task.speedText.c_str());
        speed->SetToolTip(task.failure.c_str());
    }
    if (auto* progress = static_cast<DuiLib::CProgressUI*>(find("down_progress"))) {
        progress->SetValue(task.progress);
    }
}

void CDownManager::OnRowAdded(int row, const download::TaskRow& task) {
    if (list_ == nullptr) {
        return;
    }
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* element = builder.Create(kRowLayout, nullptr, nullptr, &m_PaintManager);
    if (element == nullptr) {
        qCWarning(lcDownManager) << "the row layout could not be built"
                                 << builder.GetLastErrorMessage().c_str();
        // If the layout cannot be built, an empty element still takes the slot. This keeps the
        // list's row indices equal to the queue's.
        element = new DuiLib::CListContainerElementUI();
    }
    if (!list_->AddAt(element, row)) {
        // When AddAt fails, the element has no parent, so it is freed here.
        delete element;
        return;
    }
    Fill(element, task);
}

void CDownManager::OnRowChanged(int row, const download::TaskRow& task) {
    if (list_ != nullptr && row >= 0 && row < list_->GetCount()) {
        Fill(list_->GetItemAt(row), task);
    }
}

void CDownManager::OnRowRemoved(int row) {
    if (list_ != nullptr) {
        list_->RemoveAt(row);
    }
}

void CDownManager::OnMessage(const std::string& text) {
    // Shown once the current command has finished, so the box's own event
    // loop never runs inside a change of the task list.
    std::weak_ptr<bool> alive = alive_;
    // A zero delay runs the box from the event loop after the current command. The weak_ptr lets
    // the lambda notice a destroyed window: if the flag is gone or false, nothing is shown.
    QTimer::singleShot(0, [this, alive, text] {
        if (alive.lock() && *alive.lock()) {
            ShowMessageBox(GetHWND(), text.c_str(), 0, "确定", "取消");
        }
    });
}

void CDownManager::OnShowRequested() {
    ShowCentered();
}

void CDownManager::OnMenu(DuiLib::TNotifyUI& msg) {
    const int row = SelectedRow();
    // The menu opens only over a selected row, and its items are enabled from that row's state.
    if (row < 0) {
        return;
    }
    DuiLib::POINT at = msg.ptMouse;
    DuiLib::ClientToScreen(GetHWND(), &at);
    // The menu deletes itself when it closes.
    auto* menu = new CMenuWnd();
    if (!menu->ShowAt(kMenuLayout, list_, at.x, at.y)) {
        // A menu that failed to show has not taken ownership of itself, so it is freed here.
        delete menu;
        return;
    }
    const download::MenuEnables enables = queue_->MenuFor(row);
    // When no action applies, the whole menu control is disabled instead of each item.
    if (!enables.any) {
        if (DuiLib::CControlUI* all = menu->FindControl("menu")) {
            all->SetEnabled(false);
        }
        return;
    }
    const std::pair<const char*, bool> items[] = {
        {"menu_open", enables.open},   {"menu_pause", enables.pause},
        {"menu_down", enables.resume}, {"menu_delete", enables.remove},
        {"menu_play", enables.play},
    };
    for (const auto& [name, on] : items) {
        if (DuiLib::CControlUI* item = menu->FindControl(name)) {
            item->SetEnabled(on);
        }
    }
}

void CDownManager::OnMenuOpen(DuiLib::TNotifyUI&) {
    if (SelectedRow() < 0) {
        return;
    }
    // This opens the common download folder, not the task's own file; the selection only gates the
    // action.
    if (!platform::ShellOpen(download::DownloadQueue::DownloadFolder())) {
        qCWarning(lcDownManager) << "the download folder could not be opened";
    }
}

void CDownManager::OnMenuPause(DuiLib::TNotifyUI&) {
    queue_->Pause(SelectedRow());
}

void CDownManager::OnMenuResume(DuiLib::TNotifyUI&) {
    queue_->Resume(SelectedRow());
}

void CDownManager::OnMenuDelete(DuiLib::TNotifyUI&) {
    queue_->Delete(SelectedRow());
}

void CDownManager::OnMenuPlay(DuiLib::TNotifyUI&) {
    if (const auto path = queue_->FinishedFilePath(SelectedRow())) {
        Play(*path);
    }
}

void CDownManager::OnItemActivate(DuiLib::TNotifyUI& msg) {
    if (list_ == nullptr || msg.pSender == nullptr) {
        return;
    }
    // The row is the sender's position in the list. Activate returns a path only when the task
    // yields a file to play.
    const int row = list_->GetItemIndex(msg.pSender);
    if (row < 0) {
        return;
    }
    if (const auto path = queue_->Activate(row)) {
        Play(*path);
    }
}

void CDownManager::OnClear(DuiLib::TNotifyUI&) {
    queue_->ClearFinished();
}

void CDownManager::Play(const std::string& path) {
    // The window hides first, then the path goes to play_. When no target has been set, the path
    // is dropped.
    ShowWindow(false, false);
    if (play_) {
        play_(path);
    }
}

}  // namespace zunvo::windows

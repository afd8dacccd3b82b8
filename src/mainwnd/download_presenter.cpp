/*
 * Wires the main window's download parts together. The constructor builds the history-backed task
 * store, the download manager and a download road over the manager's queue. It then connects them:
 * the queue saves through the store, re-looks-up saved tasks through the road, and the manager
 * plays files through the frame's playPath. Init must follow construction. The destructor tears
 * down the road, then the manager's window, then the manager.
 */
#include "mainwnd/download_presenter.h"

#include "download/history_task_store.h"
#include "platform/messages.h"
#include "windows/down_manager.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

DownloadPresenter::DownloadPresenter(DuiLib::HWND mainWindow, Frame frame)
    : mainWindow_(mainWindow),
      frame_(std::move(frame)),
      store_(std::make_unique<download::HistoryTaskStore>(frame_.history)),
      manager_(std::make_unique<windows::CDownManager>()) {
    road_ = std::make_unique<download::DownloadRoad>(manager_->Queue(), frame_.catalogue,
                                                     frame_.account, frame_.requireVip);
    road_->SetObserver(this);
    download::DownloadQueue& queue = manager_->Queue();
    queue.SetStore(store_.get());
    // The lambda captures this, so it relies on the destructor resetting road_ before the queue's
    // owner goes.
    queue.SetRelookup([this](const download::SavedTask& task, auto done) {
        road_->Relookup(task, std::move(done));
    });
    manager_->SetPlayTarget([this](const std::string& path) {
        // An empty playPath turns a play request from the manager into a no-op.
        if (frame_.playPath) {
            frame_.playPath(path);
        }
    });
}

DownloadPresenter::~DownloadPresenter() {
    // Lookups stop before the queue they feed goes; the window goes last.
    road_.reset();
    if (manager_ && platform::IsWindow(manager_->GetHWND())) {
        DuiLib::DestroyWindow(manager_->GetHWND());
    }
    manager_.reset();
}

void DownloadPresenter::Init() {
    manager_->CreateHidden(mainWindow_);
    manager_->Queue().RestoreTasks();
}

int DownloadPresenter::RunningCount() const {
    return manager_->RunningCount();
}

void DownloadPresenter::OnShowDownloadManager() {
    manager_->ShowCentered();
}

void DownloadPresenter::OnDownloadNotice(const std::string& text) {
    windows::ShowMessageBox(mainWindow_, text.c_str(), 0, "确定", "取消");
}

}  // namespace zunvo::mainwnd

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "download/download_queue.h"
#include "toolkit/toolkit.h"

namespace zunvo::windows {

// The download manager's window ("down.xml"): one "down_item.xml" row per task
// of its download queue, the row menu "menu_down.xml", double-click, and
// "清空已下载". It owns the queue. Created hidden with the main window and
// kept until the program ends: closing it only hides it; it comes back when a
// task is added or through the caption's download tab.
class CDownManager : public DuiLib::WindowImplBase, public download::DownloadQueueObserver {
public:
    static constexpr const char* kClassName = "Down";
    static constexpr const char* kTitle = "zazaderazudDown";

    CDownManager();
    ~CDownManager() override;

    // Creates the window over `owner`, hidden, and starts the engine
    // (InitDownloads). False when the window could not be made.
    bool CreateHidden(DuiLib::HWND owner);
    // Shows the window centred and in front.
    void ShowCentered();
    // Where a finished file goes to be played (the main window's PlayPath).
    void SetPlayTarget(std::function<void(const std::string& path)> play) {
        play_ = std::move(play);
    }

    download::DownloadQueue& Queue() { return *queue_; }
    int RunningCount() const { return queue_->RunningCount(); }
    DuiLib::CControlUI* FindControl(const char* name) const;
    // The control named `name` in row `row` of the list, or null.
    DuiLib::CControlUI* RowControl(int row, const char* name) const;

    // The queue's rows and messages.
    void OnRowAdded(int row, const download::TaskRow& task) override;
    void OnRowChanged(int row, const download::TaskRow& task) override;
    void OnRowRemoved(int row) override;
    void OnMessage(const std::string& text) override;
    void OnShowRequested() override;

    void InitWindow() override;

    DUI_DECLARE_MESSAGE_MAP()

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return "down.xml"; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::LRESULT OnClose(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                            DuiLib::BOOL& bHandled) override;

private:
    void OnMenu(DuiLib::TNotifyUI& msg);
    void OnMenuOpen(DuiLib::TNotifyUI& msg);
    void OnMenuPause(DuiLib::TNotifyUI& msg);
    void OnMenuResume(DuiLib::TNotifyUI& msg);
    void OnMenuDelete(DuiLib::TNotifyUI& msg);
    void OnMenuPlay(DuiLib::TNotifyUI& msg);
    void OnItemActivate(DuiLib::TNotifyUI& msg);
    void OnClear(DuiLib::TNotifyUI& msg);
    int SelectedRow() const;
    void Play(const std::string& path);
    void Fill(DuiLib::CControlUI* row, const download::TaskRow& task);

    std::unique_ptr<download::DownloadQueue> queue_;
    DuiLib::CListUI* list_ = nullptr;
    std::function<void(const std::string&)> play_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunvo::windows

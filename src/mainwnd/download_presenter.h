#pragma once

#include <functional>
#include <memory>
#include <string>

#include "download/download_road.h"
#include "toolkit/toolkit.h"

namespace zunvo::library {
class PlayHistory;
}
namespace zunvo::online {
class AccountSession;
class Catalogue;
}  // namespace zunvo::online
namespace zunvo::download {
class HistoryTaskStore;
}
namespace zunvo::windows {
class CDownManager;
}

namespace zunvo::mainwnd {

// The main window's downloads: the download manager's window (created hidden
// with the main window), the list kept in the history database, the
// catalogue's download road, the caption tab `tabluntan` and the running
// count the close question reads.
class DownloadPresenter : public download::DownloadRoadObserver {
public:
    struct Frame {
        online::AccountSession& account;
        library::PlayHistory& history;
        online::Catalogue* catalogue = nullptr;            // none: only the tab and kept tasks
        std::function<bool()> requireVip;                  // the caption's VIP gate
        std::function<void(const std::string&)> playPath;  // PlayFlow::PlayPath
    };

    DownloadPresenter(DuiLib::HWND mainWindow, Frame frame);
    ~DownloadPresenter() override;
    DownloadPresenter(const DownloadPresenter&) = delete;
    DownloadPresenter& operator=(const DownloadPresenter&) = delete;

    // Creates the hidden manager window, starts the engine ("初始化下载引擎失败"
    // when it does not) and lists the tasks kept from the last run.
    void Init();

    // `tabluntan` "下载管理".
    void OnDownloadTab() { road_->OnDownloadTab(); }
    // "menu_down" on the catalogue list's selected row.
    void DownloadCatalogueItem(int row) { road_->DownloadCatalogueItem(row); }
    // Downloads running now (0, 1 or 2).
    int RunningCount() const;

    windows::CDownManager& Manager() { return *manager_; }
    download::DownloadRoad& Road() { return *road_; }

    // download::DownloadRoadObserver
    void OnShowDownloadManager() override;
    void OnDownloadNotice(const std::string& text) override;

private:
    DuiLib::HWND mainWindow_;
    Frame frame_;
    std::unique_ptr<download::HistoryTaskStore> store_;
    std::unique_ptr<windows::CDownManager> manager_;
    std::unique_ptr<download::DownloadRoad> road_;
};

}  // namespace zunvo::mainwnd

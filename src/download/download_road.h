#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/download_queue.h"
#include "media/catalogue_item.h"

class QObject;

namespace zunvo::online {
class AccountSession;
class Catalogue;
struct SearchResult;
}  // namespace zunvo::online
namespace zunvo::platform {
class OwnedWorker;
}

namespace zunvo::download {

// The main window's part in downloads, told on the UI thread.
class DownloadRoadObserver {
public:
    virtual ~DownloadRoadObserver() = default;
    // The download manager's window comes to the front.
    virtual void OnShowDownloadManager() = 0;
    // A message box over the main window, OK button only.
    virtual void OnDownloadNotice(const std::string& text) = 0;
};

// "哎呀,下载功能暂停开放哦": the account may not download.
inline constexpr char kDownloadClosedText[] = "哎呀,下载功能暂停开放哦";

// Downloading a film of the catalogue list: the VIP gate, the download right,
// the film's lookup (download variant) on a worker owned here while the
// catalogue page's label says so, then the task goes to the download queue.
// The same lookup gives tasks kept from the last run a fresh address and
// cookie. Lookups still running when the road goes are stopped and joined.
class DownloadRoad {
public:
    // `requireVip` runs the VIP gate with its windows (login, notice,
    // recharge page) and says whether to go on. Without a catalogue only the
    // download tab and the fresh lookups work.
    DownloadRoad(DownloadQueue& queue, online::Catalogue* catalogue,
                 online::AccountSession& account, std::function<bool()> requireVip);
    ~DownloadRoad();
    DownloadRoad(const DownloadRoad&) = delete;
    DownloadRoad& operator=(const DownloadRoad&) = delete;

    void SetObserver(DownloadRoadObserver* observer) { observer_ = observer; }
    void SetServiceHost(std::string host) { serviceHost_ = std::move(host); }
    void SetHttpGet(media::HttpGetFunction get) { httpGet_ = std::move(get); }

    // The catalogue row's film to the download manager; nothing without one.
    void DownloadCatalogueItem(int row);
    // The caption's download tab: the same gate and right, then the window.
    void OnDownloadTab();
    // Looks a kept task's film up again (the queue's relookup).
    void Relookup(const SavedTask& task, std::function<void(std::optional<FreshStream>)> done);

    int RunningWorkers() const;

private:
    bool MayDownload();
    void Lookup(const online::SearchResult& entry,
                std::function<void(const media::CatalogueLookup&)> done);

    DownloadQueue& queue_;
    online::Catalogue* catalogue_;
    online::AccountSession& account_;
    std::function<bool()> requireVip_;
    DownloadRoadObserver* observer_ = nullptr;
    std::string serviceHost_;
    media::HttpGetFunction httpGet_;
    std::vector<std::unique_ptr<platform::OwnedWorker>> workers_;
    std::unique_ptr<QObject> context_;
};

}  // namespace zunvo::download

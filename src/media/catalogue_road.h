#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/catalogue_item.h"

class QObject;

namespace zunvo::library {
class PlayHistory;
}
namespace zunvo::online {
class Catalogue;
}
namespace zunvo::platform {
class OwnedWorker;
}

namespace zunvo::media {

class PlayFlow;

// Hears the catalogue road on the UI thread.
class CatalogueRoadObserver {
public:
    virtual ~CatalogueRoadObserver() = default;
    // A looked-up film is about to play: the play page comes to the front.
    virtual void OnShowPlayPage() = 0;
};

// Playing a film of the catalogue list ("播放影片", or activating its row):
// the lookup runs on a worker owned here while the catalogue page's label
// says so; then the play page comes to the front, the play flow plays the
// stream, the label is emptied and the film joins the play history, every
// time it is played. Failures are told in the label. A newer play supersedes
// a lookup still on its way (its transfer is aborted, its answer dropped), and
// so does any other start of the play flow (its answer dropped, the label emptied);
// a lookup still running when the road goes is stopped and joined.
class CatalogueRoad {
public:
    CatalogueRoad(PlayFlow& flow, library::PlayHistory& history, online::Catalogue& catalogue);
    ~CatalogueRoad();
    CatalogueRoad(const CatalogueRoad&) = delete;
    CatalogueRoad& operator=(const CatalogueRoad&) = delete;

    void SetObserver(CatalogueRoadObserver* observer) { observer_ = observer; }
    // The web service host of the lookup (default: the deployment's).
    void SetServiceHost(std::string host) { serviceHost_ = std::move(host); }
    // How the lookup fetches (default: HttpGet).
    void SetHttpGet(HttpGetFunction get) { httpGet_ = std::move(get); }

    // Plays the film shown as `row` of the catalogue list; nothing without one.
    void PlayCatalogueItem(int row);

    // A lookup is on its way.
    bool Resolving() const { return resolving_; }
    // Workers not yet ended (superseded ones until they notice).
    int RunningWorkers() const;

private:
    void OnLookedUp(const online::SearchResult& entry, std::uint64_t ticket,
                    const CatalogueLookup& lookup);

    PlayFlow& flow_;
    library::PlayHistory& history_;
    online::Catalogue& catalogue_;
    CatalogueRoadObserver* observer_ = nullptr;
    std::string serviceHost_;
    HttpGetFunction httpGet_;

    bool resolving_ = false;
    std::uint64_t generation_ = 0;
    std::vector<std::unique_ptr<platform::OwnedWorker>> workers_;
    std::unique_ptr<QObject> context_;
};

}  // namespace zunvo::media

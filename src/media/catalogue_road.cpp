#include "media/catalogue_road.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>

#include "library/play_history.h"
#include "media/play_flow.h"
#include "online/catalogue.h"
#include "online/http_client.h"
#include "platform/deployment.h"
#include "platform/workers.h"

namespace zunvo::media {

CatalogueRoad::CatalogueRoad(PlayFlow& flow, library::PlayHistory& history,
                             online::Catalogue& catalogue)
    : flow_(flow),
      history_(history),
      catalogue_(catalogue),
      serviceHost_(platform::ServiceHost()),
      httpGet_([](const std::string& url, std::string& reply) { return HttpGet(url, reply); }),
      context_(std::make_unique<QObject>()) {}

CatalogueRoad::~CatalogueRoad() {
    for (auto& worker : workers_) {
        worker->RequestStop();
    }
    workers_.clear();
    context_.reset();
}

int CatalogueRoad::RunningWorkers() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Finished(); }));
}

void CatalogueRoad::PlayCatalogueItem(int row) {
    const online::SearchResult* found = catalogue_.Row(row);
    if (found == nullptr) {
        return;
    }
    const online::SearchResult entry = *found;
    std::erase_if(workers_, [](const auto& worker) { return worker->Finished(); });
    for (auto& worker : workers_) {
        worker->RequestStop();
    }
    const std::uint64_t generation = ++generation_;
    const std::uint64_t flowStarts = flow_.Starts();
    const std::uint64_t ticket = catalogue_.ShowWaitingText(kResolvingFilmText);
    resolving_ = true;

    QObject* context = context_.get();
    workers_.push_back(std::make_unique<platform::OwnedWorker>(
        [this, context, generation, flowStarts, ticket, entry, host = serviceHost_,
         get = httpGet_] {
            CatalogueLookup lookup =
                ResolveCatalogueItem(host, entry, CatalogueVariant::kPlay, get,
                                     [] { return platform::ShutdownRequested(); });
            if (lookup.outcome == CatalogueLookupOutcome::kStopped) {
                return;
            }
            QMetaObject::invokeMethod(
                context,
                [this, generation, flowStarts, ticket, entry, lookup = std::move(lookup)] {
                    // A newer play from this list superseded this lookup: it
                    // does nothing.
                    if (generation != generation_) {
                        return;
                    }
                    resolving_ = false;
                    if (flow_.Starts() != flowStarts) {
                        // Something else began playing meanwhile (a link, a
                        // file, the history): the film is not played over it.
                        catalogue_.ShowOutcomeText(ticket, "");
                        return;
                    }
                    OnLookedUp(entry, ticket, lookup);
                },
                Qt::QueuedConnection);
        }));
}

void CatalogueRoad::OnLookedUp(const online::SearchResult& entry, std::uint64_t ticket,
                               const CatalogueLookup& lookup) {
    if (lookup.outcome != CatalogueLookupOutcome::kStream) {
        catalogue_.ShowOutcomeText(ticket, LookupFailureText(lookup.outcome));
        return;
    }
    const CatalogueStream& stream = lookup.stream;
    if (observer_ != nullptr) {
        observer_->OnShowPlayPage();
    }
    flow_.StartStreamPlayback(stream.title, stream.address, stream.cookie);
    catalogue_.ShowOutcomeText(ticket, "");
    history_.AddPlayItems({PlayItem{1, stream.title, entry.torrent_hash, entry.index}});
}

}  // namespace zunvo::media

/*
 * Takes a catalogue film through the VIP gate and the account's download right, resolves it on a
 * background worker, then hands the address and cookie to the download queue as a new task. Lookup
 * is the shared path: each call runs one worker and posts the answer through a queued call on
 * context_, so callbacks run on that object's thread. Relookup reuses it for kept tasks.
 */
#include "download/download_road.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>

#include "online/account_session.h"
#include "online/catalogue.h"
#include "online/http_client.h"
#include "online/search_result.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "platform/workers.h"

namespace zunvo::download {

DownloadRoad::DownloadRoad(DownloadQueue& queue, online::Catalogue* catalogue,
                           online::AccountSession& account, std::function<bool()> requireVip)
    : queue_(queue),
      catalogue_(catalogue),
      account_(account),
      requireVip_(std::move(requireVip)),
      serviceHost_(platform::ServiceHost()),
      httpGet_([](const std::string& url, std::string& reply) { return HttpGet(url, reply); }),
      context_(std::make_unique<QObject>()) {}

DownloadRoad::~DownloadRoad() {
    // Every worker is asked to stop before any is destroyed; workers are cleared before context_
    // is reset so no lookup posts to a deleted context.
    for (auto& worker : workers_) {
        worker->RequestStop();
    }
    workers_.clear();
    context_.reset();
}

int DownloadRoad::RunningWorkers() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Finished(); }));
}

bool DownloadRoad::MayDownload() {
    // An empty requireVip_ skips the gate; a refusal there adds no notice of its own here.
    if (requireVip_ && !requireVip_()) {
        return false;
    }
    if (!account_.DownloadPermission()) {
        if (observer_) {
            observer_->OnDownloadNotice(kDownloadClosedText);
        }
        return false;
    }
    return true;
}

void DownloadRoad::OnDownloadTab() {
    if (MayDownload() && observer_) {
        observer_->OnShowDownloadManager();
    }
}

void DownloadRoad::Lookup(const online::SearchResult& entry,
                          std::function<void(const media::CatalogueLookup&)> done) {
    // Finished workers are pruned on each new lookup, so workers_ does not keep growing.
    std::erase_if(workers_, [](const auto& worker) { return worker->Finished(); });
    QObject* context = context_.get();
    workers_.push_back(std::make_unique<platform::OwnedWorker>(
        [context, entry, host = serviceHost_, get = httpGet_, done = std::move(done)] {
            media::CatalogueLookup lookup =
                media::ResolveCatalogueItem(host, entry, media::CatalogueVariant::kDownload, get,
                                            [] { return platform::ShutdownRequested(); });
            // A lookup cut short by shutdown posts nothing, so `done` is never called for it.
            if (lookup.outcome == media::CatalogueLookupOutcome::kStopped) {
                return;
            }
            QMetaObject::invokeMethod(
                context, [done, lookup = std::move(lookup)] { done(lookup); },
                Qt::QueuedConnection);
        }));
}

void DownloadRoad::DownloadCatalogueItem(int row) {
    const online::SearchResult* found = catalogue_ ? catalogue_->Row(row) : nullptr;
    if (found == nullptr || !MayDownload()) {
        return;
    }
    // Copied so the callback does not depend on the catalogue row staying the same.
    const online::SearchResult entry = *found;
    const std::uint64_t ticket = catalogue_->ShowWaitingText(media::kResolvingFilmText);
    if (observer_) {
        observer_->OnShowDownloadManager();
    }
    // The ticket from the waiting text is handed back with whichever outcome text follows.
    Lookup(entry, [this, entry, ticket](const media::CatalogueLookup& lookup) {
        if (lookup.outcome != media::CatalogueLookupOutcome::kStream) {
            catalogue_->ShowOutcomeText(ticket, media::LookupFailureText(lookup.outcome));
            return;
        }
        catalogue_->ShowOutcomeText(ticket, "");
        DownloadRequest request;
        request.cookie = lookup.stream.cookie;
        request.name = platform::Utf8ToUtf16(entry.name);
        request.address = lookup.stream.address;
        request.key = entry.torrent_hash;
        request.index = entry.index;
        request.sizeText = entry.size;
        request.sha1 = entry.sha1;
        request.url = entry.url;
        queue_.AddDownloadTask(request);
    });
}

void DownloadRoad::Relookup(const SavedTask& task,
                            std::function<void(std::optional<FreshStream>)> done) {
    online::SearchResult entry;
    entry.name = task.name;
    entry.size = task.sizeText;
    entry.url = task.url;
    entry.sha1 = task.sha1;
    entry.torrent_hash = task.key;
    entry.index = task.index;
    Lookup(entry, [done = std::move(done)](const media::CatalogueLookup& lookup) {
        // Every outcome but a stream gives nullopt.
        if (lookup.outcome != media::CatalogueLookupOutcome::kStream) {
            done(std::nullopt);
            return;
        }
        done(FreshStream{lookup.stream.address, lookup.stream.cookie});
    });
}

}  // namespace zunvo::download

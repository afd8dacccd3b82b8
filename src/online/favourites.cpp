#include "online/favourites.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <ctime>

#include "online/catalogue.h"
#include "online/catalogue_requests.h"
#include "online/http_client.h"
#include "platform/workers.h"

namespace zunvo::online {

Favourites::Favourites(Catalogue& catalogue, std::function<bool()> requireVip)
    : catalogue_(catalogue),
      requireVip_(std::move(requireVip)),
      context_(std::make_unique<QObject>()) {}

Favourites::~Favourites() {
    for (auto& worker : workers_) {
        worker->RequestStop();
    }
    workers_.clear();
    context_.reset();
}

int Favourites::RunningWorkers() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Finished(); }));
}

// Runs `request` on a worker; the step it returns runs on the UI thread.
void Favourites::Start(std::function<std::function<void(Favourites&)>()> request) {
    std::erase_if(workers_, [](const auto& worker) { return worker->Finished(); });
    QObject* context = context_.get();
    workers_.push_back(
        std::make_unique<platform::OwnedWorker>([this, context, request = std::move(request)] {
            std::function<void(Favourites&)> step = request();
            if (platform::ShutdownRequested() || !step) {
                return;
            }
            QMetaObject::invokeMethod(
                context, [this, step = std::move(step)] { step(*this); }, Qt::QueuedConnection);
        }));
}

void Favourites::AddFavourite(int row) {
    if (!requireVip_ || !requireVip_()) {
        return;
    }
    const SearchResult* found = catalogue_.Row(row);
    if (found == nullptr) {
        return;
    }
    const SearchResult entry = *found;
    const std::uint64_t ticket = catalogue_.ShowWaitingText(kAddingFavouriteText);
    const std::string addedAt = LocalTimeText(std::time(nullptr));
    const std::string url = FavouritesUrl(catalogue_.Settings().serviceHost);
    const std::string settings = catalogue_.Settings().settingsPath;
    Start([entry, ticket, addedAt, url, settings]() -> std::function<void(Favourites&)> {
        std::string reply;
        const std::string body = AddFavouriteBody(entry, addedAt, ReadStoredUid(settings));
        if (HttpPost(url, body, reply) != 0) {
            return [ticket](Favourites& self) {
                self.catalogue_.ShowOutcomeText(ticket, kNetworkErrorText);
            };
        }
        const std::optional<int> status = ParseStatusReply(reply);
        if (!status) {
            return {};  // not JSON: the waiting text stays
        }
        const char* text = *status == 1 ? kFavouriteAddedText : kFavouriteAddFailedText;
        return [ticket, text](Favourites& self) { self.catalogue_.ShowOutcomeText(ticket, text); };
    });
}

void Favourites::DeleteFavourite(int row) {
    const SearchResult* found = catalogue_.Row(row);
    if (found == nullptr) {
        return;
    }
    const std::int32_t replyRow = found->row;
    const std::uint64_t generation = catalogue_.ListGeneration();
    const std::uint64_t ticket = catalogue_.ShowWaitingText(kDeletingFavouriteText);
    const std::string host = catalogue_.Settings().serviceHost;
    const std::string settings = catalogue_.Settings().settingsPath;
    const std::string sha1 = found->sha1;
    Start([=]() -> std::function<void(Favourites&)> {
        const HttpResponse response =
            HttpDelete(DeleteFavouriteUrl(host, sha1, ReadStoredUid(settings)));
        if (response.code != 200) {
            return [ticket](Favourites& self) {
                self.catalogue_.ShowOutcomeText(ticket, kNetworkErrorText);
            };
        }
        const std::optional<int> status = ParseStatusReply(response.body);
        if (!status) {
            return {};  // not JSON: the waiting text stays
        }
        if (*status != 1) {
            return [ticket](Favourites& self) {
                self.catalogue_.ShowOutcomeText(ticket, kFavouriteDeleteFailedText);
            };
        }
        return [ticket, generation, replyRow](Favourites& self) {
            self.catalogue_.RemoveEntry(generation, replyRow);
            self.catalogue_.ShowOutcomeText(ticket, kFavouriteDeletedText);
        };
    });
}

}  // namespace zunvo::online

#include "online/catalogue.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cstdio>

#include "online/catalogue_requests.h"
#include "online/http_client.h"
#include "platform/workers.h"

namespace zunvo::online {

namespace {
Q_LOGGING_CATEGORY(lcCatalogue, "zunvo.online.catalogue")
}  // namespace

Catalogue::Catalogue(Config config, Gates gates)
    : config_(std::move(config)), gates_(std::move(gates)), context_(std::make_unique<QObject>()) {}

Catalogue::~Catalogue() {
    for (auto& worker : workers_) {
        worker->RequestStop();
    }
    // Each worker aborts its transfer and is joined; the answers still on
    // their way go with the context.
    workers_.clear();
    context_.reset();
}

bool Catalogue::Vip() {
    return gates_.requireVip && gates_.requireVip();
}

std::span<const SearchResult> Catalogue::Rows() const {
    if (!rowsShown_) {
        return {};
    }
    return results_;
}

const SearchResult* Catalogue::Row(int row) const {
    const std::span<const SearchResult> rows = Rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
        return nullptr;
    }
    return &rows[static_cast<std::size_t>(row)];
}

int Catalogue::RunningWorkers() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Finished(); }));
}

void Catalogue::SetPageText(const std::string& text) {
    pageText_ = text;
    qCDebug(lcCatalogue).noquote() << "label" << QString::fromStdString(text) << "rows"
                                   << Rows().size() << "page" << currentPage_;
    if (observer_ != nullptr) {
        observer_->OnPageText(text);
    }
}

void Catalogue::SetButtons(const CatalogueButtons& buttons) {
    if (buttons == buttons_) {
        return;
    }
    buttons_ = buttons;
    if (observer_ != nullptr) {
        observer_->OnButtonsChanged(buttons_);
    }
}

void Catalogue::ClearRows() {
    rowsShown_ = false;
    if (observer_ != nullptr) {
        observer_->OnRowsReplaced(*this);
    }
}

std::uint64_t Catalogue::ShowWaitingText(const std::string& text) {
    SetPageText(text);
    return ++textTicket_;
}

void Catalogue::ShowOutcomeText(std::uint64_t ticket, const std::string& text) {
    if (ticket == textTicket_) {
        SetPageText(text);
    }
}

bool Catalogue::RemoveEntry(std::uint64_t generation, std::int32_t row) {
    if (generation != listGeneration_ || !rowsShown_) {
        return false;
    }
    const auto found = std::find_if(results_.begin(), results_.end(),
                                    [row](const SearchResult& entry) { return entry.row == row; });
    if (found == results_.end()) {
        return false;
    }
    const int shown = static_cast<int>(found - results_.begin());
    results_.erase(found);
    if (observer_ != nullptr) {
        observer_->OnRowRemoved(*this, shown);
    }
    return true;
}

void Catalogue::ReapWorkers() {
    std::erase_if(workers_, [](const auto& worker) { return worker->Finished(); });
}

// ---- Commands ------------------------------------------------------------------

void Catalogue::SearchCatalogue(const std::string& text, int page) {
    if (!gates_.loggedIn || !gates_.loggedIn()) {
        if (observer_ != nullptr) {
            observer_->OnLoginRequired();
        }
        return;
    }
    if (text.empty() || page < 1) {
        return;
    }
    lastQuery_ = text;
    favouritesView_ = false;
    const std::string url = SearchUrl(config_.serviceHost, text, page, randomOrder_);
    StartListRequest(RequestKind::kSearch, page, [url] {
        Reply reply;
        std::string body;
        reply.transferFailed = HttpGet(url, body) != 0;
        if (!reply.transferFailed) {
            reply.entries = ParseCatalogueReply(body);
        }
        return reply;
    });
}

void Catalogue::RandomPick() {
    if (activeRequest_ == RequestKind::kRandom || !Vip()) {
        return;
    }
    favouritesView_ = false;
    const std::string url = RandomPickUrl(config_.serviceHost);
    StartListRequest(RequestKind::kRandom, 1, [url] {
        Reply reply;
        std::string body;
        reply.transferFailed = HttpPost(url, kRandomPickBody, body) != 0;
        if (!reply.transferFailed) {
            reply.entries = ParseCatalogueReply(body);
        }
        return reply;
    });
}

void Catalogue::ListFavourites(int page) {
    if (page < 1 || !Vip()) {
        return;
    }
    favouritesView_ = true;
    const std::string host = config_.serviceHost;
    const std::string settings = config_.settingsPath;
    StartListRequest(RequestKind::kFavourites, page, [host, settings, page] {
        Reply reply;
        std::string body;
        // The uid is read when the request is made, so a login made
        // meanwhile (by this or another instance) counts at once.
        const std::string url = FavouritesPageUrl(host, page, ReadStoredUid(settings));
        reply.transferFailed = HttpGet(url, body) != 0;
        if (!reply.transferFailed) {
            reply.entries = ParseCatalogueReply(body);
        }
        return reply;
    });
}

void Catalogue::NextPage() {
    if (!Vip()) {
        return;
    }
    if (favouritesView_) {
        ListFavourites(currentPage_ + 1);
    } else {
        SearchCatalogue(lastQuery_, currentPage_ + 1);
    }
}

void Catalogue::PreviousPage() {
    if (currentPage_ <= 1 || !Vip()) {
        return;
    }
    if (favouritesView_) {
        ListFavourites(currentPage_ - 1);
    } else {
        SearchCatalogue(lastQuery_, currentPage_ - 1);
    }
}

// ---- Requests ------------------------------------------------------------------

void Catalogue::StartListRequest(RequestKind kind, int page, std::function<Reply()> fetch) {
    ReapWorkers();
    // The request this one supersedes: its transfer is aborted, and its
    // answer is dropped by the generation check below should it still come.
    for (auto& worker : workers_) {
        worker->RequestStop();
    }
    const std::uint64_t generation = ++listGeneration_;
    ++textTicket_;
    activeRequest_ = kind;

    ClearRows();
    SetPageText(kSearchingText);
    CatalogueButtons buttons = buttons_;
    buttons.randomEnabled = kind != RequestKind::kRandom;
    if (kind == RequestKind::kRandom) {
        buttons.pagerVisible = false;
    }
    SetButtons(buttons);

    QObject* context = context_.get();
    workers_.push_back(std::make_unique<platform::OwnedWorker>(
        [this, context, generation, kind, page, fetch = std::move(fetch)] {
            Reply reply = fetch();
            if (platform::ShutdownRequested()) {
                return;  // superseded, or the catalogue is going
            }
            QMetaObject::invokeMethod(
                context,
                [this, generation, kind, page, reply = std::move(reply)]() mutable {
                    if (generation == listGeneration_) {
                        OnListReply(kind, page, std::move(reply));
                    }
                },
                Qt::QueuedConnection);
        }));
}

void Catalogue::OnListReply(RequestKind kind, int page, Reply reply) {
    activeRequest_.reset();
    if (kind == RequestKind::kRandom) {
        if (reply.transferFailed) {
            SetPageText(kNetworkErrorText);
        } else {
            if (reply.entries) {
                results_ = std::move(*reply.entries);
                rowsShown_ = true;
                currentPage_ = 1;
                if (observer_ != nullptr) {
                    observer_->OnRowsReplaced(*this);
                }
            }
            SetPageText(kReadyText);
        }
        CatalogueButtons buttons = buttons_;
        buttons.randomEnabled = true;
        SetButtons(buttons);
        return;
    }
    if (reply.transferFailed) {
        // The pager stays as it was.
        SetPageText(kNetworkErrorText);
        return;
    }
    if (!reply.entries) {
        qCInfo(lcCatalogue) << "the catalogue reply for page" << page << "is not a catalogue reply";
    }
    ShowCataloguePage(std::move(reply.entries), page);
}

void Catalogue::ShowCataloguePage(std::optional<std::vector<SearchResult>> entries, int page) {
    if (entries) {
        results_ = std::move(*entries);
        rowsShown_ = true;
        currentPage_ = page;
        if (observer_ != nullptr) {
            observer_->OnRowsReplaced(*this);
        }
    }
    CatalogueButtons buttons = buttons_;
    buttons.pagerVisible = true;
    buttons.nextEnabled = true;
    buttons.previousEnabled = currentPage_ != 1;
    // Counted on the result list: after a reply that was not a catalogue
    // reply the label still tells where the last good page stood.
    const std::size_t count = results_.size();
    if (count == 0 && currentPage_ == 1) {
        buttons.nextEnabled = false;
        buttons.previousEnabled = false;
        SetPageText(kNothingFoundText);
    } else if (count < kFullPageEntries) {
        buttons.nextEnabled = false;
        SetPageText(kLastPageText);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, kPageTextFormat, currentPage_);
        SetPageText(text);
    }
    SetButtons(buttons);
}

}  // namespace zunvo::online

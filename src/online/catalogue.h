#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "online/search_result.h"

class QObject;

namespace zunvo::platform {
class OwnedWorker;
}

namespace zunvo::online {

// The texts of the catalogue page's label (pageText).
inline constexpr const char* kReadyText = "准备就绪";
inline constexpr const char* kSearchingText = "正在搜索中，请稍后";
inline constexpr const char* kNetworkErrorText = "网络错误";
inline constexpr const char* kNothingFoundText = "没有找到你要的影片哦，需要你去寻找可播磁力和种子";
inline constexpr const char* kLastPageText = "已经是最后一页";
inline constexpr const char* kPageTextFormat = "当前第%d页";

// A page with fewer entries than this is the last one.
inline constexpr std::size_t kFullPageEntries = 10;

// The catalogue page's buttons.
struct CatalogueButtons {
    bool pagerVisible = false;  // preBtn and nextBtn
    bool previousEnabled = false;
    bool nextEnabled = false;
    bool randomEnabled = true;  // btn_suibian ("随便看看")

    bool operator==(const CatalogueButtons&) const = default;
};

class Catalogue;

// Hears the catalogue on the UI thread.
class CatalogueObserver {
public:
    virtual ~CatalogueObserver() = default;
    // The list was emptied or filled anew: Rows() is what it shows now.
    virtual void OnRowsReplaced(const Catalogue& catalogue) = 0;
    // Row `row` left the list; the rows after it moved up.
    virtual void OnRowRemoved(const Catalogue& catalogue, int row) = 0;
    virtual void OnPageText(const std::string& text) = 0;
    virtual void OnButtonsChanged(const CatalogueButtons& buttons) = 0;
    // Nobody is logged in: a search opens the login window instead.
    virtual void OnLoginRequired() = 0;
};

// The catalogue page's list: searching the service's films by name, paging
// through the answers, a random selection, the account's favourites, and
// what the list, its page label and its buttons show meanwhile.
//
// Commands are given on the UI thread and return at once: each request runs
// on a worker the catalogue owns, which also reads the reply, and its answer
// comes back to the UI thread. A newer list request supersedes an older one:
// the older transfer is aborted and its answer, should it still arrive, is
// dropped, so the rows of two requests never mix and a late reply never
// replaces a newer page. Workers still running when the catalogue goes are
// stopped and joined.
class Catalogue {
public:
    struct Config {
        std::string serviceHost;   // the web service (port 8080)
        std::string settingsPath;  // config.ini: the account's uid, read at each request
    };
    // The account checks, asked on the UI thread before a request starts.
    struct Gates {
        // Someone is logged in (a first-page search needs no more).
        std::function<bool()> loggedIn;
        // The VIP gate (paging, random pick, favourites); when it refuses it
        // has already shown what it asks the user for.
        std::function<bool()> requireVip;
    };

    Catalogue(Config config, Gates gates);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    void SetObserver(CatalogueObserver* observer) { observer_ = observer; }

    // A search by name (the search box's return key or button: page 1).
    // Logged out: OnLoginRequired. An empty text does nothing.
    void SearchCatalogue(const std::string& text, int page = 1);
    // "随便看看": behind the VIP gate; the button stays disabled until the
    // pick has ended or a newer request superseded it.
    void RandomPick();
    // A page of the account's favourites, behind the VIP gate.
    void ListFavourites(int page);
    // The pager: behind the VIP gate, the next or previous page of the
    // favourites or of the last search.
    void NextPage();
    void PreviousPage();

    // The label for requests on the list's entries (adding or deleting a
    // favourite, resolving a film): a waiting text now, the outcome later.
    // The outcome is shown only while no newer text was asked for since its
    // ticket was taken.
    std::uint64_t ShowWaitingText(const std::string& text);
    void ShowOutcomeText(std::uint64_t ticket, const std::string& text);
    // Changes with every list request; an entry's row is only meaningful
    // within one generation.
    std::uint64_t ListGeneration() const { return listGeneration_; }
    // Removes the entry whose reply position is `row` from the list, if the
    // list is still of `generation`. False when it is not there.
    bool RemoveEntry(std::uint64_t generation, std::int32_t row);

    // What list_search shows: empty while a request is on its way, and
    // after a reply that was not a catalogue reply.
    std::span<const SearchResult> Rows() const;
    // Row `row` of the list, or null.
    const SearchResult* Row(int row) const;
    int CurrentPage() const { return currentPage_; }
    bool IsFavouritesView() const { return favouritesView_; }
    const CatalogueButtons& Buttons() const { return buttons_; }
    const std::string& PageText() const { return pageText_; }
    // A list request is on its way.
    bool Busy() const { return activeRequest_.has_value(); }
    // Workers not yet ended (superseded ones until they notice).
    int RunningWorkers() const;

    const Config& Settings() const { return config_; }
    // The random-order value sent with every search.
    void SetRandomOrder(std::int32_t value) { randomOrder_ = value; }

private:
    enum class RequestKind { kSearch, kRandom, kFavourites };
    struct Reply {
        bool transferFailed = false;
        std::optional<std::vector<SearchResult>> entries;  // nullopt: not a catalogue reply
    };

    bool Vip();
    void StartListRequest(RequestKind kind, int page, std::function<Reply()> fetch);
    void OnListReply(RequestKind kind, int page, Reply reply);
    void ShowCataloguePage(std::optional<std::vector<SearchResult>> entries, int page);
    void ClearRows();
    void SetPageText(const std::string& text);
    void SetButtons(const CatalogueButtons& buttons);
    void ReapWorkers();

    const Config config_;
    Gates gates_;
    CatalogueObserver* observer_ = nullptr;

    // The result list; the list shows it unless rowsShown_ is false.
    std::vector<SearchResult> results_;
    bool rowsShown_ = false;
    int currentPage_ = 1;
    bool favouritesView_ = false;
    std::string lastQuery_;
    std::int32_t randomOrder_ = 0;
    std::string pageText_ = kReadyText;
    CatalogueButtons buttons_;

    std::uint64_t listGeneration_ = 0;
    std::uint64_t textTicket_ = 0;
    std::optional<RequestKind> activeRequest_;

    std::vector<std::unique_ptr<platform::OwnedWorker>> workers_;
    // Receives the answers on the UI thread; gone with the catalogue.
    std::unique_ptr<QObject> context_;
};

}  // namespace zunvo::online

/*
 * Binds the catalogue page's controls to a Catalogue, a Favourites and a CatalogueRoad. The
 * presenter is the observer of the catalogue and the road from construction to destruction, and
 * their callbacks rebuild the list rows, the page label and the pager buttons. Init must come
 * after the window's controls exist: it caches the list, then replays the catalogue's current
 * buttons, page text and rows. Row commands pass the list's selection (-1 when none) to the
 * catalogue, favourites or road, and the list fetches every cell's text through GetItemText.
 */
#include "mainwnd/catalogue_list_presenter.h"

#include "online/favourites.h"
#include "online/search_result.h"
#include "windows/menu_wnd.h"

namespace zunvo::mainwnd {

namespace {
// Every row of the list is a text row of this height; its texts come from
// the list's callback.
constexpr int kRowHeight = 30;
}  // namespace

CatalogueListPresenter::CatalogueListPresenter(DuiLib::CPaintManagerUI& manager,
                                               DuiLib::HWND window, online::Catalogue& catalogue,
                                               online::Favourites& favourites,
                                               media::CatalogueRoad& road, Frame frame)
    : manager_(manager),
      window_(window),
      catalogue_(catalogue),
      favourites_(favourites),
      road_(road),
      frame_(std::move(frame)) {
    catalogue_.SetObserver(this);
    road_.SetObserver(this);
}

CatalogueListPresenter::~CatalogueListPresenter() {
    catalogue_.SetObserver(nullptr);
    road_.SetObserver(nullptr);
}

DuiLib::CControlUI* CatalogueListPresenter::Find(const char* name) const {
    return manager_.FindControl(name);
}

void CatalogueListPresenter::Init() {
    // Cached once. If the control is missing or is not a list, rows are never built and
    // SelectedRow returns -1.
    list_ = dynamic_cast<DuiLib::CListUI*>(Find("list_search"));
    OnButtonsChanged(catalogue_.Buttons());
    OnPageText(catalogue_.PageText());
    OnRowsReplaced(catalogue_);
}

// ---- Commands ------------------------------------------------------------------

void CatalogueListPresenter::SearchCatalogue() {
    DuiLib::CControlUI* box = Find("edit_search");
    // A missing search box searches with empty text.
    catalogue_.SearchCatalogue(box != nullptr ? std::string(box->GetText()) : std::string());
}

void CatalogueListPresenter::RandomPick() {
    catalogue_.RandomPick();
}

void CatalogueListPresenter::ListFavourites() {
    // The favourites always start at page 1.
    catalogue_.ListFavourites(1);
}

void CatalogueListPresenter::NextPage() {
    catalogue_.NextPage();
}

void CatalogueListPresenter::PreviousPage() {
    catalogue_.PreviousPage();
}

int CatalogueListPresenter::SelectedRow() const {
    return list_ != nullptr ? list_->GetCurSel() : -1;
}

void CatalogueListPresenter::ShowRowMenu(const DuiLib::TNotifyUI& msg) {
    if (SelectedRow() < 0) {
        return;
    }
    DuiLib::POINT at = msg.ptMouse;
    // The notification's point is in client coordinates; the menu is placed in screen coordinates.
    DuiLib::ClientToScreen(window_, &at);
    // The layout depends on whether the favourites are shown, so each view offers its own
    // commands.
    const char* layout = catalogue_.IsFavouritesView() ? "menu_shoucang.xml" : "menu_license.xml";
    // The menu deletes itself when it closes.
    auto* menu = new windows::CMenuWnd();
    // If ShowAt fails, the menu never gets the chance to delete itself, so it is freed here.
    if (!menu->ShowAt(layout, msg.pSender, at.x, at.y)) {
        delete menu;
    }
}

void CatalogueListPresenter::PlayCatalogueItem() {
    road_.PlayCatalogueItem(SelectedRow());
}

void CatalogueListPresenter::AddFavourite() {
    favourites_.AddFavourite(SelectedRow());
}

void CatalogueListPresenter::DeleteFavourite() {
    favourites_.DeleteFavourite(SelectedRow());
}

void CatalogueListPresenter::CopyMagnetLink() {
    // Nothing is copied when Row finds no entry for the selection.
    const online::SearchResult* entry = catalogue_.Row(SelectedRow());
    if (entry == nullptr) {
        return;
    }
    DuiLib::SetClipboardText(online::MagnetLinkOf(*entry));
}

// ---- The list ------------------------------------------------------------------

DuiLib::LPCTSTR CatalogueListPresenter::GetItemText(DuiLib::CControlUI*, int item, int subItem) {
    const online::SearchResult* entry = catalogue_.Row(item);
    // The text is kept in itemText_ so the returned pointer stays valid after return; the next
    // call overwrites it. A cell's text depends on the current page as well as the row and column.
    itemText_ = entry != nullptr
                    ? online::CatalogueColumnText(*entry, catalogue_.CurrentPage(), item, subItem)
                    : std::string();
    return itemText_.c_str();
}

void CatalogueListPresenter::OnRowsReplaced(const online::Catalogue& catalogue) {
    if (list_ == nullptr) {
        return;
    }
    // Rows are rebuilt blank, one per catalogue row; their cells get their text through
    // GetItemText.
    list_->RemoveAll();
    const std::size_t count = catalogue.Rows().size();
    for (std::size_t i = 0; i < count; ++i) {
        auto* row = new DuiLib::CListTextElementUI();
        row->SetFixedHeight(kRowHeight);
        row->SetTag(0);
        list_->Add(row);
    }
}

void CatalogueListPresenter::OnRowRemoved(const online::Catalogue&, int row) {
    if (list_ != nullptr) {
        // Removes only this row instead of rebuilding, keeping the list row for row in step with
        // the catalogue.
        list_->RemoveAt(row);
    }
}

void CatalogueListPresenter::OnPageText(const std::string& text) {
    if (DuiLib::CControlUI* label = Find("pageText")) {
        label->SetText(text.c_str());
    }
}

void CatalogueListPresenter::OnButtonsChanged(const online::CatalogueButtons& buttons) {
    // Each missing control is skipped. Both pager buttons share one visibility flag, and each has
    // its own enabled flag.
    if (DuiLib::CControlUI* previous = Find("preBtn")) {
        previous->SetVisible(buttons.pagerVisible);
        previous->SetEnabled(buttons.previousEnabled);
    }
    if (DuiLib::CControlUI* next = Find("nextBtn")) {
        next->SetVisible(buttons.pagerVisible);
        next->SetEnabled(buttons.nextEnabled);
    }
    if (DuiLib::CControlUI* random = Find("btn_suibian")) {
        random->SetEnabled(buttons.randomEnabled);
    }
}

void CatalogueListPresenter::OnLoginRequired() {
    // An unset callback turns the request into a no-op.
    if (frame_.showLogin) {
        frame_.showLogin();
    }
}

void CatalogueListPresenter::OnShowPlayPage() {
    if (frame_.showPlayPage) {
        frame_.showPlayPage();
    }
}

}  // namespace zunvo::mainwnd

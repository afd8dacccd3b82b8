#pragma once

#include <functional>
#include <string>

#include "media/catalogue_road.h"
#include "online/catalogue.h"
#include "toolkit/toolkit.h"

namespace zunvo::online {
class Favourites;
}

namespace zunvo::mainwnd {

// The catalogue page (search.xml): the search box and its buttons, the list
// `list_search` with its four columns, the page label `pageText`, the pager
// `preBtn` / `nextBtn`, and the popup menus of a selected row. It shows what
// the catalogue, the favourites and the catalogue road report and turns the
// page's clicks and menu picks into their commands; the list's state lives
// in the catalogue.
class CatalogueListPresenter : public online::CatalogueObserver,
                               public media::CatalogueRoadObserver {
public:
    // What the page asks of the rest of the window.
    struct Frame {
        std::function<void()> showLogin;     // the modal login window
        std::function<void()> showPlayPage;  // the play page to the front
    };

    CatalogueListPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND window,
                           online::Catalogue& catalogue, online::Favourites& favourites,
                           media::CatalogueRoad& road, Frame frame);
    ~CatalogueListPresenter() override;
    CatalogueListPresenter(const CatalogueListPresenter&) = delete;
    CatalogueListPresenter& operator=(const CatalogueListPresenter&) = delete;

    // Window initialisation: the cached controls, the pager hidden, and
    // everything the catalogue shows now.
    void Init();

    // "return" in `edit_search`, `btn_search`: page 1 of the box's text.
    void SearchCatalogue();
    // `btn_suibian`.
    void RandomPick();
    // `btn_shoucang`: page 1 of the favourites.
    void ListFavourites();
    // `nextBtn` / `preBtn`.
    void NextPage();
    void PreviousPage();
    // "menu" on `list_search`: the popup menu of the selected row at the
    // notification's point, the favourites' menu while they are shown.
    void ShowRowMenu(const DuiLib::TNotifyUI& msg);
    // Commands on the selected row: "menu_play" and item activation,
    // "menu_shoucang", "menu_delete_shoucang", "menu_copy".
    void PlayCatalogueItem();
    void AddFavourite();
    void DeleteFavourite();
    void CopyMagnetLink();
    // The selected row of the list, -1 when none.
    int SelectedRow() const;

    // The list's texts: row `item`, column `subItem`. Valid until the next call.
    DuiLib::LPCTSTR GetItemText(DuiLib::CControlUI* control, int item, int subItem);

    // online::CatalogueObserver
    void OnRowsReplaced(const online::Catalogue& catalogue) override;
    void OnRowRemoved(const online::Catalogue& catalogue, int row) override;
    void OnPageText(const std::string& text) override;
    void OnButtonsChanged(const online::CatalogueButtons& buttons) override;
    void OnLoginRequired() override;
    // media::CatalogueRoadObserver
    void OnShowPlayPage() override;

private:
    DuiLib::CControlUI* Find(const char* name) const;

    DuiLib::CPaintManagerUI& manager_;
    DuiLib::HWND window_;
    online::Catalogue& catalogue_;
    online::Favourites& favourites_;
    media::CatalogueRoad& road_;
    Frame frame_;
    DuiLib::CListUI* list_ = nullptr;
    std::string itemText_;
};

}  // namespace zunvo::mainwnd

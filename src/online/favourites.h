#pragma once

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace zunvo::platform {
class OwnedWorker;
}

namespace zunvo::online {

class Catalogue;

// The page label's texts while a favourite is added or deleted.
inline constexpr const char* kAddingFavouriteText = "收藏同步到服务器，请稍等";
inline constexpr const char* kFavouriteAddedText = "收藏成功";
inline constexpr const char* kFavouriteAddFailedText = "收藏失败";
inline constexpr const char* kDeletingFavouriteText = "删除同步到服务器，请稍等";
inline constexpr const char* kFavouriteDeletedText = "删除收藏成功";
inline constexpr const char* kFavouriteDeleteFailedText = "删除收藏失败";

// The account's cloud favourites as the catalogue list changes them: adding
// a listed film, deleting a listed favourite. (Listing them is a page of the
// catalogue list: Catalogue::ListFavourites.) The client keeps no copy; the
// service holds them under the account's uid, read from config.ini at each
// request.
//
// Commands are given on the UI thread and return at once; each request runs
// on a worker owned here and reports through the catalogue's page label. A
// request is never cut short by a newer one (the service may already have
// acted on it), but its text gives way to any newer text, and a deletion
// removes its row only while the list it was made on is still shown.
// Workers still running when this object goes are stopped and joined; it must
// go before the catalogue.
class Favourites {
public:
    Favourites(Catalogue& catalogue, std::function<bool()> requireVip);
    ~Favourites();
    Favourites(const Favourites&) = delete;
    Favourites& operator=(const Favourites&) = delete;

    // "云收藏影片": adds the entry shown as `row`, stamped with the local
    // time of adding. Behind the VIP gate; nothing without such a row.
    void AddFavourite(int row);
    // "删除收藏": deletes the favourite shown as `row`. Only an HTTP 200
    // answer with status 1 removes the row; any other status is a network
    // error, whatever the body says.
    void DeleteFavourite(int row);

    // Workers not yet ended.
    int RunningWorkers() const;

private:
    void Start(std::function<std::function<void(Favourites&)>()> request);

    Catalogue& catalogue_;
    std::function<bool()> requireVip_;
    std::vector<std::unique_ptr<platform::OwnedWorker>> workers_;
    std::unique_ptr<QObject> context_;
};

}  // namespace zunvo::online

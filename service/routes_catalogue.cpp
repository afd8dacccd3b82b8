// Catalogue search, random pick and favourites.
#include <httplib.h>

#include <climits>

#include "service/film_list.h"
#include "service/reply.h"
#include "service/service.h"

namespace zunvo::service {

namespace {
constexpr const char* kSearchPath = "/zazaderazud/zazaderazudSeach";
constexpr const char* kFavouritesPath = "/zazaderazud/zazaderazudShoucang";
constexpr const char* kClientCode = "5082614";
constexpr std::size_t kMaxFieldBytes = 4096;
constexpr long long kMaxPage = 1'000'000;

// The page number of a query: 1 when absent, an error reply when malformed.
std::optional<int> PageOf(const FormFields& fields, httplib::Response& res) {
    auto text = fields.Get("page");
    if (!text) {
        return 1;
    }
    auto page = ParseInteger(*text, 1, kMaxPage);
    if (!page) {
        SendError(res, 400, "page 应为正整数");
        return std::nullopt;
    }
    return static_cast<int>(*page);
}

// The account of a request's uid, or an error reply.
std::optional<User> AccountOf(ServiceContext& context, const std::optional<std::string>& uid,
                              httplib::Response& res) {
    if (!uid) {
        SendError(res, 400, "缺少 uid");
        return std::nullopt;
    }
    auto number = ParseInteger(*uid, 1, LLONG_MAX);
    if (!number) {
        SendError(res, 400, "uid 格式错误");
        return std::nullopt;
    }
    auto user = context.store.FindUser(*number);
    if (!user) {
        SendError(res, 200, "用户不存在");
    }
    return user;
}

void Search(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields query = QueryFields(req);
    auto name = query.Get("name");
    if (!name) {
        SendError(res, 400, "缺少 name");
        return;
    }
    auto page = PageOf(query, res);
    if (!page) {
        return;
    }
    // The client sends a random-order value that nothing sets; accept any
    // 32-bit integer, refuse anything else.
    if (auto suiji = query.Get("suiji"); suiji && !ParseInteger(*suiji, INT_MIN, INT_MAX)) {
        SendError(res, 400, "suiji 应为整数");
        return;
    }
    if (name->size() > kMaxFieldBytes) {
        SendError(res, 400, "name 太长");
        return;
    }
    // Each film's entry is written once and kept with the catalogue copy;
    // a reply strings together the entries of its page.
    auto index = context.store.SearchIndex();
    std::vector<const std::string*> heads;
    for (std::uint32_t film : index->Find(*name, *page)) {
        heads.push_back(&index->EntryHead(film));
    }
    res.status = 200;
    res.set_content(FilmListJson(heads, context.CatalogueUrl()), "application/json; charset=utf-8");
}

void RandomPick(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields form = BodyFields(req);
    if (form.Get("code") != kClientCode) {
        SendError(res, 403, "访问码错误");
        return;
    }
    SendJson(res, FilmList(context.store.RandomFilms(Store::kPageSize), context.CatalogueUrl()));
}

void ListFavourites(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields query = QueryFields(req);
    auto page = PageOf(query, res);
    if (!page) {
        return;
    }
    auto user = AccountOf(context, query.Get("uid"), res);
    if (!user) {
        return;
    }
    Json::Value reply;
    reply["status"] = 1;
    reply["data"] = Json::Value(Json::arrayValue);
    for (const Favourite& favourite : context.store.ListFavourites(user->uid, *page)) {
        Json::Value entry;
        entry["name"] = favourite.name;
        entry["size"] = favourite.size;
        entry["add_time"] = favourite.addTime;
        entry["url"] = favourite.url;
        entry["sha1"] = favourite.hash;
        entry["index"] = favourite.torrentIndex;
        entry["torrent_hash"] = favourite.torrentHash;
        reply["data"].append(entry);
    }
    SendJson(res, reply);
}

void AddFavourite(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields form = BodyFields(req);
    for (const auto& [key, value] : form.Items()) {
        if (value.size() > kMaxFieldBytes) {
            SendError(res, 400, key + " 太长");
            return;
        }
    }
    auto hash = form.Get("hash");
    if (!hash || hash->empty()) {
        SendError(res, 400, "缺少 hash");
        return;
    }
    Favourite favourite;
    favourite.hash = *hash;
    favourite.torrentHash = form.Get("torrent_hash").value_or("");
    favourite.name = form.Get("name").value_or("");
    favourite.size = form.Get("size").value_or("");
    favourite.addTime = form.Get("add_time").value_or("");
    favourite.torrentIndex = form.Get("torrent_index").value_or("0");
    favourite.url = form.Get("url").value_or("");
    if (!ParseInteger(favourite.torrentIndex, INT_MIN, INT_MAX)) {
        SendError(res, 400, "torrent_index 应为整数");
        return;
    }
    if (!favourite.size.empty() && !ParseInteger(favourite.size, 0, LLONG_MAX)) {
        SendError(res, 400, "size 应为整数");
        return;
    }
    auto user = AccountOf(context, form.Get("uid"), res);
    if (!user) {
        return;
    }
    context.store.PutFavourite(user->uid, favourite);
    Json::Value reply;
    reply["status"] = 1;
    reply["info"] = "收藏成功";
    SendJson(res, reply);
}

void DeleteFavourite(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields query = QueryFields(req);
    auto hash = query.Get("hash");
    if (!hash || hash->empty()) {
        SendError(res, 400, "缺少 hash");
        return;
    }
    auto user = AccountOf(context, query.Get("uid"), res);
    if (!user) {
        return;
    }
    // The client counts any status other than 200 as a network failure, so a
    // favourite that is not there is answered with 200 and status 0.
    if (!context.store.DeleteFavourite(user->uid, *hash)) {
        SendError(res, 200, "收藏不存在");
        return;
    }
    Json::Value reply;
    reply["status"] = 1;
    reply["info"] = "删除成功";
    SendJson(res, reply);
}
}  // namespace

void RegisterCatalogueRoutes(httplib::Server& server, ServiceContext& context) {
    server.Get(kSearchPath, WithContext(context, Search));
    server.Post(kSearchPath, WithContext(context, RandomPick));
    server.Get(kFavouritesPath, WithContext(context, ListFavourites));
    server.Post(kFavouritesPath, WithContext(context, AddFavourite));
    server.Delete(kFavouritesPath, WithContext(context, DeleteFavourite));
}

}  // namespace zunvo::service

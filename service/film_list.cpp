#include "service/film_list.h"

#include "service/reply.h"

namespace zunvo::service {

Json::Value FilmEntry(const Film& film, const std::string& url) {
    Json::Value entry;
    entry["name"] = film.name;
    entry["size"] = std::to_string(film.size);
    entry["add_time"] = film.addTime;
    entry["url"] = url;
    entry["sha1"] = film.sha1;
    entry["index"] = std::to_string(film.fileIndex);
    entry["torrent_hash"] = film.torrentHash;
    return entry;
}

Json::Value FilmList(const std::vector<Film>& films, const std::string& url) {
    Json::Value reply;
    reply["status"] = 1;
    reply["data"] = Json::Value(Json::arrayValue);
    for (const Film& film : films) {
        reply["data"].append(FilmEntry(film, url));
    }
    return reply;
}

std::string FilmEntryHead(const Film& film) {
    Json::Value entry = FilmEntry(film, std::string());
    entry.removeMember("url");
    std::string text = ToJson(entry);  // {…,"torrent_hash":"…"}
    text.back() = ',';
    return text;
}

std::string FilmListJson(const std::vector<const std::string*>& heads, const std::string& url) {
    const std::string tail = "\"url\":" + ToJson(Json::Value(url)) + "}";
    std::size_t size = 32;
    for (const std::string* head : heads) {
        size += head->size() + tail.size() + 1;
    }
    std::string text;
    text.reserve(size);
    text += "{\"data\":[";
    for (std::size_t i = 0; i < heads.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += *heads[i];
        text += tail;
    }
    text += "],\"status\":1}";
    return text;
}

}  // namespace zunvo::service

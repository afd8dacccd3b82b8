#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "service/store.h"

namespace zunvo::service {

// The catalogue's reply entry of a film: {add_time, index, name, sha1, size,
// torrent_hash, url}, numbers as text, as the client reads them.
Json::Value FilmEntry(const Film& film, const std::string& url);
// {"data":[entries…],"status":1}
Json::Value FilmList(const std::vector<Film>& films, const std::string& url);

// A film's entry without its url as JSON text, open at the end:
// {"add_time":…,"torrent_hash":"…",   (url is the last member in the
// writer's order, so the entry is this text, "url":URL and "}").
std::string FilmEntryHead(const Film& film);
// ToJson(FilmList(films, url)) from the films' entry heads: the same text,
// without building and writing a tree for every reply.
std::string FilmListJson(const std::vector<const std::string*>& heads, const std::string& url);

}  // namespace zunvo::service

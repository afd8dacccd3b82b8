// A search reply is strung together from entries written once per film; it
// must be the very text the JSON writer makes of the whole reply.
#include "service/film_list.h"

#include <gtest/gtest.h>

#include "service/reply.h"

namespace zunvo::service {
namespace {

TEST(FilmListJson, MatchesTheWholeReplyWrittenAtOnce) {
    const Film plain{
        "星空漫游 第1部", 1234567890123, "2026-01-01 00:00:00", std::string(40, 'a'),
        std::string(40, 'b'), 0};
    const Film awkward{"say \"hi\" \\ back\tslash\n\x01 end 🎬", -1, "", "", "", 2147483647};
    const Film empty{};
    struct Case {
        const char* what;
        std::vector<Film> films;
        std::string url;
    };
    const Case cases[] = {
        {"no films", {}, "http://127.0.0.1:8080/"},
        {"one film", {plain}, "http://films.example/"},
        {"escapes in every field", {awkward, plain, empty}, "http://h/\"q\"\\/"},
        {"a page of twenty", std::vector<Film>(20, plain), "http://[::1]:80/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> heads;
        for (const Film& film : c.films) {
            heads.push_back(FilmEntryHead(film));
        }
        std::vector<const std::string*> pointers;
        for (const std::string& head : heads) {
            pointers.push_back(&head);
        }
        const std::string joined = FilmListJson(pointers, c.url);
        EXPECT_EQ(joined, ToJson(FilmList(c.films, c.url)));
        Json::Value parsed;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        ASSERT_TRUE(reader->parse(joined.data(), joined.data() + joined.size(), &parsed, &errors))
            << errors;
        ASSERT_EQ(parsed["data"].size(), c.films.size());
        if (!c.films.empty()) {
            EXPECT_EQ(parsed["data"][0]["name"].asString(), c.films[0].name);
            EXPECT_EQ(parsed["data"][0]["url"].asString(), c.url);
        }
    }
}

// The index hands out each film's entry by its number, the same for every
// caller and every search that finds it.
TEST(FilmListJson, TheIndexKeepsOneEntryPerFilm) {
    std::vector<Film> films;
    for (int i = 0; i < 30; ++i) {
        films.push_back(
            Film{"片 " + std::to_string(i), i, "2026", "s" + std::to_string(i), "t", i});
    }
    FilmSearchIndex index(films);
    const auto page = index.Find("片 2", 1);
    ASSERT_EQ(page.size(), 11u);  // 片 2 and 片 20 … 片 29
    for (std::uint32_t film : page) {
        EXPECT_EQ(index.EntryHead(film), FilmEntryHead(films[film]));
        EXPECT_EQ(&index.EntryHead(film), &index.EntryHead(film));
        EXPECT_EQ(index.FilmAt(film).name, films[film].name);
    }
}

}  // namespace
}  // namespace zunvo::service

// The service database: accounts and the in-memory search over the catalogue.
#include "service/store.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace zunvo::service {
namespace {

Film MakeFilm(const std::string& name, int n) {
    return Film{name, 1000 + n, "2026-01-01 00:00:00", "sha-" + std::to_string(n), "hash", 0};
}

std::vector<std::string> Names(const std::vector<Film>& films) {
    std::vector<std::string> names;
    for (const Film& film : films) {
        names.push_back(film.name);
    }
    return names;
}

TEST(ServiceStore, SearchFollowsEveryChangeOfTheCatalogue) {
    zunvo::test::ScopedTestHome home;
    Store store((home.root() / "service.db").string());
    store.PutFilm(MakeFilm("星空漫游", 1), false);
    store.PutFilm(MakeFilm("The Matrix", 2), false);
    EXPECT_EQ(Names(store.SearchFilms("星空", 1)), std::vector<std::string>{"星空漫游"});

    // Added after a search: the next search sees it.
    store.PutFilm(MakeFilm("星空 第二部", 3), false);
    EXPECT_EQ(Names(store.SearchFilms("星空", 1)),
              (std::vector<std::string>{"星空漫游", "星空 第二部"}));
    // Replaced under the same sha1: the old name no longer matches.
    store.PutFilm(MakeFilm("大海", 1), false);
    EXPECT_EQ(Names(store.SearchFilms("星空", 1)), std::vector<std::string>{"星空 第二部"});

    std::vector<Film> many;
    for (int i = 0; i < 45; ++i) {
        many.push_back(MakeFilm("片 " + std::to_string(100 + i), 100 + i));
    }
    store.PutFilms(many);
    struct Case {
        std::string text;
        int page;
        std::size_t count;
        std::string first;
    };
    const Case cases[] = {
        {"片 ", 1, 20, "片 100"},       {"片 ", 3, 5, "片 140"}, {"片 ", 4, 0, ""},
        {"MATRIX", 1, 1, "The Matrix"}, {"x\n", 1, 0, ""},       {"", 1, 20, "大海"},
        {"片 1", 2, 20, "片 120"},  // each film counts once however often it matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " page " + std::to_string(c.page));
        auto found = store.SearchFilms(c.text, c.page);
        ASSERT_EQ(found.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(found[0].name, c.first);
        }
    }
    EXPECT_EQ(store.FilmCount(), 48);
}

TEST(ServiceStore, AccountsKeepHashesAndAnswerLogins) {
    zunvo::test::ScopedTestHome home;
    Store store((home.root() / "service.db").string());
    const std::int64_t uid = store.PutUser("影迷", "pw", false, true);
    EXPECT_GT(uid, 10000);
    EXPECT_TRUE(store.CheckLogin("影迷", "pw").has_value());
    EXPECT_FALSE(store.CheckLogin("影迷", "PW").has_value());
    EXPECT_FALSE(store.CheckLogin("nobody", "pw").has_value());
    // Setting the account again keeps its uid and takes the new password and flags.
    EXPECT_EQ(store.PutUser("影迷", "new", true, false), uid);
    EXPECT_FALSE(store.CheckLogin("影迷", "pw").has_value());
    auto user = store.CheckLogin("影迷", "new");
    ASSERT_TRUE(user.has_value());
    EXPECT_TRUE(user->vip);
    EXPECT_FALSE(user->mayDownload);
    EXPECT_NE(store.PutUser("other", "x", false, false), uid);
    EXPECT_TRUE(store.SetVip(uid, false));
    EXPECT_FALSE(store.SetVip(424242, true));
    EXPECT_FALSE(store.FindUser(uid)->vip);
}

}  // namespace
}  // namespace zunvo::service

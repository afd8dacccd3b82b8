#pragma once

// Shared pieces of the catalogue suites: a recording observer standing for
// the catalogue page, replies of a given number of films, and the fields of
// a received query or form.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "online/catalogue.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::online::test_support {

// What the catalogue page would show.
class RecordingObserver : public CatalogueObserver {
public:
    std::vector<SearchResult> rows;
    std::vector<std::string> texts;
    CatalogueButtons buttons;
    int replacements = 0;
    int logins = 0;
    std::vector<int> removed;

    void OnRowsReplaced(const Catalogue& catalogue) override {
        ++replacements;
        rows.assign(catalogue.Rows().begin(), catalogue.Rows().end());
    }
    void OnRowRemoved(const Catalogue& catalogue, int row) override {
        removed.push_back(row);
        rows.assign(catalogue.Rows().begin(), catalogue.Rows().end());
    }
    void OnPageText(const std::string& text) override { texts.push_back(text); }
    void OnButtonsChanged(const CatalogueButtons& state) override { buttons = state; }
    void OnLoginRequired() override { ++logins; }

    std::string Text() const { return texts.empty() ? std::string() : texts.back(); }
};

// One catalogue entry as the service writes it.
inline std::string FilmJson(const std::string& name, int number) {
    const std::string n = std::to_string(number);
    return "{\"name\":\"" + name + "\",\"size\":\"" + std::to_string(1048576LL * (number + 1)) +
           "\",\"add_time\":\"2020-01-01 00:00:" + (number < 10 ? "0" : "") +
           std::to_string(number % 60) + "\",\"url\":\"http://127.0.0.1:9/\",\"sha1\":\"sha" + n +
           "\",\"index\":\"" + n + "\",\"torrent_hash\":\"hash" + n + "\"}";
}

// A catalogue reply of `count` films named prefix + number, numbered from `first`.
inline std::string PageJson(int count, const std::string& prefix = "影片", int first = 0) {
    std::string data;
    for (int i = 0; i < count; ++i) {
        data += (i ? "," : "") + FilmJson(prefix + std::to_string(first + i), first + i);
    }
    return "{\"status\":1,\"data\":[" + data + "]}";
}

// The decoded fields of a query or form body, in order.
inline std::vector<std::pair<std::string, std::string>> Fields(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        std::size_t end = text.find('&', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        fields.emplace_back(
            platform::UrlDecode(pair.substr(0, eq)),
            eq == std::string::npos ? "" : platform::UrlDecode(pair.substr(eq + 1)));
        at = end + 1;
        if (end == text.size()) {
            break;
        }
    }
    return fields;
}

inline std::map<std::string, std::string> FieldMap(const std::string& text) {
    std::map<std::string, std::string> map;
    for (auto& [key, value] : Fields(text)) {
        map.emplace(key, value);
    }
    return map;
}

inline constexpr const char* kHost = "api.catalogue.test";
inline constexpr const char* kSearchPath = "/zazaderazud/zazaderazudSeach";
inline constexpr const char* kFavouritesPath = "/zazaderazud/zazaderazudShoucang";

// A catalogue talking to a local test server in the place of the service
// host's 8080 port, with its own config.ini (uid 42) and account gates the
// test sets.
class CatalogueServerTest : public ::testing::Test {
protected:
    CatalogueServerTest()
        : connect_("ZUNVO_CONNECT_TO",
                   std::string(kHost) + ":8080:127.0.0.1:" + std::to_string(server_.port())),
          settings_((home_.root() / "config.ini").string()) {
        platform::WritePrivateProfileString("User", "uid", "42", settings_);
        catalogue_ = std::make_unique<Catalogue>(Catalogue::Config{kHost, settings_},
                                                 Catalogue::Gates{[this] { return loggedIn_; },
                                                                  [this] {
                                                                      ++vipAsked_;
                                                                      return vip_;
                                                                  }});
        catalogue_->SetObserver(&observer_);
        // By default a search finds 20 films on page 1, 5 on page 2.
        ServePages({{1, 20}, {2, 5}});
    }
    ~CatalogueServerTest() override { catalogue_.reset(); }

    // Search answers: page number -> number of films on it (none past them).
    void ServePages(std::map<int, int> counts) {
        server_.handle(kSearchPath, [counts](const test::HttpRequestRecord& request) {
            const auto fields = FieldMap(request.query);
            const int page = fields.count("page") ? std::atoi(fields.at("page").c_str()) : 1;
            const auto found = counts.find(page);
            const int count = found == counts.end() ? 0 : found->second;
            const std::string name = fields.count("name") ? fields.at("name") : "random";
            return test::HttpReply::Text(200, PageJson(count, name, (page - 1) * 20));
        });
    }
    void ServeText(const std::string& path, int status, std::string body) {
        server_.handle(path, [status, body](const test::HttpRequestRecord&) {
            return test::HttpReply::Text(status, body);
        });
    }
    // Waits until the list request on its way has been answered.
    bool Settle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return test::PumpUntil([this] { return !catalogue_->Busy(); }, limit);
    }
    std::vector<test::HttpRequestRecord> Requests(const std::string& path) const {
        std::vector<test::HttpRequestRecord> found;
        for (const test::HttpRequestRecord& r : server_.requests()) {
            if (r.path == path) {
                found.push_back(r);
            }
        }
        return found;
    }
    std::vector<std::string> RowNumbers() const {
        std::vector<std::string> numbers;
        for (std::size_t i = 0; i < observer_.rows.size(); ++i) {
            numbers.push_back(CatalogueColumnText(observer_.rows[i], catalogue_->CurrentPage(),
                                                  static_cast<int>(i), 0));
        }
        return numbers;
    }

    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    test::ScopedEnv connect_;
    std::string settings_;
    bool loggedIn_ = true;
    bool vip_ = true;
    int vipAsked_ = 0;
    RecordingObserver observer_;
    std::unique_ptr<Catalogue> catalogue_;
};

}  // namespace zunvo::online::test_support

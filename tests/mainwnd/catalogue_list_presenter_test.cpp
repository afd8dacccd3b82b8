// The catalogue page's presenter on the real search.xml page: a small window
// holding the page routes the page's notifications to it the way the main
// window does; the catalogue, the favourites and the catalogue road behind it
// talk to a local HTTP server standing for the web service.
#include "mainwnd/catalogue_list_presenter.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <memory>
#include <string>

#include "gui_test_util.h"
#include "library/play_history.h"
#include "mainwnd/main_wnd.h"
#include "media/catalogue_road.h"
#include "media/play_flow.h"
#include "online/catalogue.h"
#include "online/favourites.h"
#include "platform/messages.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "toolkit/list_view.h"
#include "windows/menu_wnd.h"

namespace zunvo::mainwnd {
namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequestRecord;
using test::PumpFor;
using test::PumpUntil;

// The host that the catalogue, the favourites and the road are configured with; SetUp routes it to
// the local server.
constexpr const char* kHost = "api.page.test";

// The page alone in a window, routed as the main window routes it.
class CataloguePageWindow : public DuiLib::WindowImplBase, public DuiLib::IListCallbackUI {
public:
    using Factory = std::function<std::unique_ptr<CatalogueListPresenter>(DuiLib::CPaintManagerUI&,
                                                                          DuiLib::HWND)>;
    // The factory is kept until windowinit, because the presenter needs the paint manager with
    // search.xml loaded and the window handle.
    explicit CataloguePageWindow(Factory factory) : factory_(std::move(factory)) {}

    // Owned by the window and released in OnFinalMessage, so it does not outlive the controls it
    // works on.
    std::unique_ptr<CatalogueListPresenter> presenter;

    // Dispatches by notification type and sender name. The menu picks match by type alone,
    // whatever their sender. Any itemactivate plays the selected row. Every notification still
    // goes on to the base class afterwards.
    void Notify(DuiLib::TNotifyUI& msg) override {
        const std::string type = msg.sType;
        const std::string name = msg.pSender != nullptr ? msg.pSender->GetName() : "";
        if (type == "windowinit") {
            presenter = factory_(m_PaintManager, GetHWND());
            presenter->Init();
            // The list asks this window for cell text, and it forwards to the presenter, so the
            // rows show whatever the presenter holds.
            if (auto* list = dynamic_cast<DuiLib::CListUI*>(FindControl("list_search"))) {
                list->SetTextCallback(this);
            }
        } else if (type == "return" && name == "edit_search") {
            presenter->SearchCatalogue();
        } else if (type == "click" && name == "btn_suibian") {
            presenter->RandomPick();
        } else if (type == "click" && name == "nextBtn") {
            presenter->NextPage();
        } else if (type == "menu" && name == "list_search") {
            presenter->ShowRowMenu(msg);
        } else if (type == "itemactivate" || type == "menu_play") {
            presenter->PlayCatalogueItem();
        } else if (type == "menu_copy") {
            presenter->CopyMagnetLink();
        } else if (type == "menu_shoucang") {
            presenter->AddFavourite();
        } else if (type == "menu_delete_shoucang") {
            presenter->DeleteFavourite();
        }
        DuiLib::WindowImplBase::Notify(msg);
    }
    DuiLib::LPCTSTR GetItemText(DuiLib::CControlUI* control, int item, int subItem) override {
        return presenter->GetItemText(control, item, subItem);
    }
    DuiLib::CControlUI* FindControl(const char* name) { return m_PaintManager.FindControl(name); }
    DuiLib::CPaintManagerUI& Manager() { return m_PaintManager; }
    // Only the presenter is dropped here; the window object itself is deleted in the fixture's
    // TearDown.
    void OnFinalMessage(DuiLib::HWND) override { presenter.reset(); }

protected:
    // An empty skin folder and inline XML: the page comes from the included search.xml inside a
    // 968 by 600 dark layout.
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override {
        return "<Window size=\"968,600\"><VerticalLayout bkcolor=\"#FF1B1C21\">"
               "<Include source=\"search.xml\" /></VerticalLayout></Window>";
    }
    DuiLib::LPCTSTR GetWindowClassName() const override { return "CataloguePageTest"; }

private:
    Factory factory_;
};

// A playback host that reports an engine but plays nothing. It records each stream request as the
// cookie and the address joined by a space, and its Open always fails.
class NoEngine : public media::PlaybackHost {
public:
    std::vector<std::string> streams;
    std::string title;
    bool HasEngine() override { return true; }
    void ShowEngineMissingMessage() override {}
    void SetConfigText(std::int32_t, const std::string&) override {}
    bool Open(const std::string&) override { return false; }
    media::EngineResult PlayStream(const std::string& cookie, const std::string& address) override {
        streams.push_back(cookie + " " + address);
        return media::kEngineOk;
    }
    std::string Title() override { return title; }
    void SetTitle(const std::string& text) override { title = text; }
};

// A film entry as the service writes it.
std::string Film(const std::string& name, const std::string& size, int number) {
    // The sha, index and torrent hash all end in the number, so row data for film n can be traced
    // to sha n and hash n. The add_time seconds are the number padded to two digits, so film 3
    // gives 05:06:03.
    const std::string n = std::to_string(number);
    return "{\"name\":\"" + name + "\",\"size\":\"" + size +
           "\",\"add_time\":\"2021-03-04 05:06:" + (number < 10 ? "0" : "") + n +
           "\",\"url\":\"http://films.example/\",\"sha1\":\"sha" + n + "\",\"index\":\"" + n +
           "\",\"torrent_hash\":\"hash" + n + "\"}";
}

// Builds a successful reply with count films numbered from first. Sizes cycle by n % 3: 0 gives
// 1073741824 bytes, 1 gives one byte more and 2 gives 524288000. Film 0 gets a name with markup
// and an ampersand, to show that names appear as text.
std::string Page(int count, int first) {
    std::string data;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        const std::string size = n % 3 == 0   ? "1073741824"
                                 : n % 3 == 1 ? "1073741825"
                                              : "524288000";
        data += (i ? "," : "") +
                Film(n == 0 ? "<b>粗体</b> & 影片" : "影片" + std::to_string(n), size, n);
    }
    return "{\"status\":1,\"data\":[" + data + "]}";
}

class CatalogueListPresenterTest : public ::testing::Test {
protected:
    // Both ports of kHost are routed to the one local server. A search query containing page=2
    // gets 5 films from 20; any other search gets 20 films from 0. The favourites handler lists
    // film 7 for GET and reports success otherwise. The lookup returns a fixed address and cookie.
    void SetUp() override {
        connect_ = std::make_unique<test::ScopedEnv>(
            "ZUNVO_CONNECT_TO", std::string(kHost) +
                                    ":80:127.0.0.1:" + std::to_string(server_.port()) + "," +
                                    kHost + ":8080:127.0.0.1:" + std::to_string(server_.port()));
        server_.handle("/zazaderazud/zazaderazudSeach", [](const HttpRequestRecord& request) {
            const bool second = request.query.find("page=2") != std::string::npos;
            return HttpReply::Text(200, Page(second ? 5 : 20, second ? 20 : 0));
        });
        server_.handle("/zazaderazud/zazaderazudShoucang", [](const HttpRequestRecord& request) {
            if (request.method == "GET") {
                return HttpReply::Text(200, Page(1, 7));
            }
            return HttpReply::Text(200, "{\"status\":1}");
        });
        server_.handle("/weiyu.php", [](const HttpRequestRecord&) {
            return HttpReply::Text(200,
                                   "{\"com_url\":\"http://a/ftn_handler/x/blackcat\","
                                   "\"com_cookie\":\"abcdefgh\"}");
        });
        // The services are built in dependency order. The catalogue's login gate reads loggedIn_,
        // while every other gate always passes.
        history_ = std::make_unique<library::PlayHistory>();
        flow_ = std::make_unique<media::PlayFlow>(host_, *history_, [] { return true; });
        catalogue_ = std::make_unique<online::Catalogue>(
            online::Catalogue::Config{kHost, (home_.root() / "config.ini").string()},
            online::Catalogue::Gates{[this] { return loggedIn_; }, [] { return true; }});
        favourites_ = std::make_unique<online::Favourites>(*catalogue_, [] { return true; });
        road_ = std::make_unique<media::CatalogueRoad>(*flow_, *history_, *catalogue_);
        road_->SetServiceHost(kHost);
        // The frame callbacks only count: a login request bumps logins_, a switch to the play page
        // bumps playPages_.
        window_ = new CataloguePageWindow([this](DuiLib::CPaintManagerUI& manager, DuiLib::HWND w) {
            return std::make_unique<CatalogueListPresenter>(
                manager, w, *catalogue_, *favourites_, *road_,
                CatalogueListPresenter::Frame{[this] { ++logins_; }, [this] { ++playPages_; }});
        });
        handle_ = window_->Create(0, "page", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, 968, 600);
        ASSERT_NE(handle_, 0u);
        window_->ShowWindow(true, true);
        // The pump lets windowinit run, so the presenter exists and the list is bound before any
        // test uses them.
        PumpFor(50ms);
        list_ = dynamic_cast<DuiLib::CListUI*>(window_->FindControl("list_search"));
        ASSERT_NE(list_, nullptr);
    }
    // The window goes first because its presenter refers to catalogue_, favourites_ and road_;
    // road_ and favourites_ are then released before the flow, history and catalogue they were
    // built on.
    void TearDown() override {
        if (pf::IsWindow(handle_)) {
            DuiLib::DestroyWindow(handle_);
        }
        PumpFor(50ms);
        delete window_;
        road_.reset();
        favourites_.reset();
        catalogue_.reset();
        flow_.reset();
        history_.reset();
    }

    // Searches the way a user does, by setting the box's text and sending return, then waits until
    // the catalogue is no longer busy.
    void Search(const std::string& text) {
        window_->FindControl("edit_search")->SetText(text.c_str());
        window_->Manager().SendNotify(window_->FindControl("edit_search"), "return");
        ASSERT_TRUE(PumpUntil([&] { return !catalogue_->Busy(); }, 10s));
    }
    std::string Cell(int row, int column) {
        auto* element = dynamic_cast<DuiLib::IListItemUI*>(list_->GetItemAt(row));
        // A missing row yields "<no row>", so an out-of-range check fails with a readable value.
        return element != nullptr ? std::string(element->GetColumnText(column)) : "<no row>";
    }
    std::string Text(const char* name) { return window_->FindControl(name)->GetText(); }
    bool Visible(const char* name) { return window_->FindControl(name)->IsVisible(); }
    bool Enabled(const char* name) { return window_->FindControl(name)->IsEnabled(); }
    // The popup menu open now, if any (the newest window of that kind).
    windows::CMenuWnd* OpenMenu() {
        // Scans handles from handle_+4000 down to just above handle_ in steps of 4 and returns the
        // first one that maps to a menu window, so the highest such handle wins.
        for (pf::HWND h = handle_ + 4000; h > handle_; h -= 4) {
            if (auto* menu = dynamic_cast<windows::CMenuWnd*>(DuiLib::CWindowWnd::FromHandle(h))) {
                return menu;
            }
        }
        return nullptr;
    }
    // Right-clicks the list with row `row` selected and picks `item`.
    void PickFromMenu(int row, const char* item) {
        // Selecting first matters: without a selected row the menu does not open.
        ASSERT_TRUE(list_->SelectItem(row));
        window_->Manager().SendNotify(list_, "menu");
        windows::CMenuWnd* menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->FindControl(item), nullptr) << item;
        // The pick is sent through the menu's own manager as itemclick, then pumped so the
        // presenter's reaction runs.
        menu->Manager().SendNotify(menu->FindControl(item), "itemclick");
        PumpFor(50ms);
    }

    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    std::unique_ptr<test::ScopedEnv> connect_;
    NoEngine host_;
    std::unique_ptr<library::PlayHistory> history_;
    std::unique_ptr<media::PlayFlow> flow_;
    std::unique_ptr<online::Catalogue> catalogue_;
    std::unique_ptr<online::Favourites> favourites_;
    std::unique_ptr<media::CatalogueRoad> road_;
    CataloguePageWindow* window_ = nullptr;
    pf::HWND handle_ = 0;
    DuiLib::CListUI* list_ = nullptr;
    // Read by the catalogue's login gate; a test clears it so that nobody is logged in.
    bool loggedIn_ = true;
    int logins_ = 0;
    int playPages_ = 0;
};

TEST_F(CatalogueListPresenterTest, ASearchFillsTheFourColumnsThePageLabelAndThePager) {
    EXPECT_EQ(Text("pageText"), "准备就绪");
    EXPECT_FALSE(Visible("preBtn"));
    EXPECT_FALSE(Visible("nextBtn"));
    Search("影片");
    // The number column counts from 1. Row 0 holds 1073741824 bytes and shows 1024.00 MB, and row
    // 1 has one byte more and shows 1.00 GB. Row 2's 524288000 bytes show 500.00 MB, and row 19
    // has 19 % 3 = 1, so it also shows 1.00 GB.
    ASSERT_EQ(list_->GetCount(), 20);
    EXPECT_EQ(Text("pageText"), "当前第1页");
    EXPECT_TRUE(Visible("preBtn") && Visible("nextBtn"));
    EXPECT_FALSE(Enabled("preBtn"));
    EXPECT_TRUE(Enabled("nextBtn"));
    const struct {
        int row;
        const char* number;
        const char* name;
        const char* size;
    } rows[] = {
        {0, "1", "<b>粗体</b> & 影片", "1024.00 MB"},
        {1, "2", "影片1", "1.00 GB"},
        {2, "3", "影片2", "500.00 MB"},
        {19, "20", "影片19", "1.00 GB"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Cell(r.row, 0), r.number);
        EXPECT_EQ(Cell(r.row, 1), r.name);
        EXPECT_EQ(Cell(r.row, 2), r.size);
    }
    // Row 3 is film 3, so its time ends in seconds 03.
    EXPECT_EQ(Cell(3, 3), "2021-03-04 05:06:03");
    // The view shows the markup as text.
    QAbstractItemModel* model = list_->View()->model();
    // The model holds the raw name, so film 0's markup is not rendered.
    EXPECT_EQ(model->data(model->index(0, 1)).toString().toStdString(), "<b>粗体</b> & 影片");

    window_->Manager().SendNotify(window_->FindControl("nextBtn"), "click");
    // Numbering continues across pages, so page 2's five rows show 21 to 25. The label then says
    // this is the last page, previous is enabled and next is disabled.
    ASSERT_TRUE(PumpUntil([&] { return !catalogue_->Busy() && list_->GetCount() == 5; }, 10s));
    EXPECT_EQ(Cell(0, 0), "21");
    EXPECT_EQ(Cell(4, 0), "25");
    EXPECT_EQ(Text("pageText"), "已经是最后一页");
    EXPECT_TRUE(Enabled("preBtn"));
    EXPECT_FALSE(Enabled("nextBtn"));
}

TEST_F(CatalogueListPresenterTest, NobodyLoggedInGetsTheLoginWindowInsteadOfASearch) {
    // With the gate closed, the search asks the frame for a login and sends no request at all.
    loggedIn_ = false;
    Search("影片");
    EXPECT_EQ(logins_, 1);
    EXPECT_EQ(list_->GetCount(), 0);
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(CatalogueListPresenterTest, TheRowMenuFollowsTheViewAndCopiesTheMagnetLink) {
    Search("影片");
    // Without a selected row no menu opens.
    window_->Manager().SendNotify(list_, "menu");
    // No row is selected yet, so no menu may open.
    EXPECT_EQ(OpenMenu(), nullptr);

    // Row 2 is film 2, so the copied link carries hash2. A search row offers adding a favourite
    // but not deleting one.
    ASSERT_TRUE(list_->SelectItem(2));
    window_->Manager().SendNotify(list_, "menu");
    windows::CMenuWnd* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->FindControl("menu_shoucang"), nullptr);
    EXPECT_EQ(menu->FindControl("menu_delete_shoucang"), nullptr);
    menu->Manager().SendNotify(menu->FindControl("menu_copy"), "itemclick");
    PumpFor(50ms);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "magnet:?xt=urn:btih:hash2");

    // Listing favourites replaces the rows with the single favourite, film 7, whose menu offers
    // deleting instead of adding.
    catalogue_->ListFavourites(1);
    ASSERT_TRUE(PumpUntil([&] { return !catalogue_->Busy(); }, 10s));
    ASSERT_EQ(list_->GetCount(), 1);
    ASSERT_TRUE(list_->SelectItem(0));
    window_->Manager().SendNotify(list_, "menu");
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->FindControl("menu_delete_shoucang"), nullptr);
    EXPECT_EQ(menu->FindControl("menu_shoucang"), nullptr);
    // The deletion also removes the row locally, so both the list and the catalogue's rows end up
    // empty.
    menu->Manager().SendNotify(menu->FindControl("menu_delete_shoucang"), "itemclick");
    // Deleting the last row leaves an empty list.
    ASSERT_TRUE(PumpUntil([&] { return Text("pageText") == "删除收藏成功"; }, 10s));
    EXPECT_EQ(list_->GetCount(), 0);
    EXPECT_TRUE(catalogue_->Rows().empty());
}

TEST_F(CatalogueListPresenterTest, AddingAFavouriteFromTheMenuSaysSo) {
    Search("影片");
    // Adding a favourite keeps the 20 search rows in place.
    PickFromMenu(4, "menu_shoucang");
    ASSERT_TRUE(PumpUntil([&] { return Text("pageText") == "收藏成功"; }, 10s));
    EXPECT_EQ(list_->GetCount(), 20);
}

TEST_F(CatalogueListPresenterTest, ActivatingARowPlaysItOnThePlayPage) {
    Search("影片");
    ASSERT_TRUE(list_->SelectItem(1));
    // Row 1 is film 1. The label shows the resolving text at once and is cleared when resolving
    // ends. The frame switches to the play page once, and the history gains the film's name, hash
    // and index.
    window_->Manager().SendNotify(list_->GetItemAt(1), "itemactivate");
    EXPECT_EQ(Text("pageText"), "正在解析影片...");
    ASSERT_TRUE(PumpUntil([&] { return !road_->Resolving(); }, 10s));
    EXPECT_EQ(Text("pageText"), "");
    EXPECT_EQ(playPages_, 1);
    ASSERT_EQ(host_.streams.size(), 1u);
    // The expected stream pairs the lookup's cookie with an address made of the film's url and the
    // ftn_handler path taken from com_url.
    EXPECT_EQ(host_.streams[0], "FTN5K=\"abcdefgh http://films.example/ftn_handler/x");
    // History writes run in the background, so the test waits for them before reading the play
    // list.
    history_->WaitIdle();
    ASSERT_TRUE(PumpUntil([&] { return history_->PlayList().size() == 1; }, 5s));
    EXPECT_EQ(history_->PlayList()[0], (PlayItem{1, "影片1", "hash1", 1}));
}

TEST_F(CatalogueListPresenterTest, RandomPickDisablesItsButtonUntilItHasEnded) {
    // The button stays disabled while the random pick runs. Afterwards the label returns to its
    // ready text and no pager shows, though 20 rows were filled.
    window_->Manager().SendNotify(window_->FindControl("btn_suibian"), "click");
    EXPECT_FALSE(Enabled("btn_suibian"));
    EXPECT_EQ(Text("pageText"), "正在搜索中，请稍后");
    ASSERT_TRUE(PumpUntil([&] { return !catalogue_->Busy(); }, 10s));
    EXPECT_TRUE(Enabled("btn_suibian"));
    EXPECT_EQ(Text("pageText"), "准备就绪");
    EXPECT_FALSE(Visible("preBtn") || Visible("nextBtn"));
    EXPECT_EQ(list_->GetCount(), 20);
}

TEST_F(CatalogueListPresenterTest, TenThousandRowsFillTheList) {
    // One reply of 10000 films numbered from 1; the last row must be numbered 10000 and carry film
    // 10000's name.
    server_.handle("/zazaderazud/zazaderazudSeach",
                   [](const HttpRequestRecord&) { return HttpReply::Text(200, Page(10000, 1)); });
    Search("影片");
    ASSERT_EQ(list_->GetCount(), 10000);
    EXPECT_EQ(Cell(9999, 0), "10000");
    EXPECT_EQ(Cell(9999, 1), "影片10000");
}

// The main window's own message map hands the page's notifications to the
// presenter: the search box's return key, the pager, the menu picks (which
// arrive by type from the list) and a row's activation.
TEST(CatalogueMainWindowRoutes, ThePagesNotificationsReachTheCatalogue) {
    // This test drives the real main window rather than the page window, so the service host also
    // comes from the environment.
    test::ScopedTestHome home;
    test::HttpTestServer server;
    test::ScopedEnv host("ZUNVO_SERVICE_HOST", kHost);
    test::ScopedEnv connect("ZUNVO_CONNECT_TO",
                            std::string(kHost) + ":80:127.0.0.1:" + std::to_string(server.port()) +
                                "," + kHost + ":8080:127.0.0.1:" + std::to_string(server.port()));
    server.handle("/zazaderazud/zazaderazudSeach", [](const HttpRequestRecord& request) {
        const bool second = request.query.find("page=2") != std::string::npos;
        return HttpReply::Text(200, Page(second ? 5 : 20, second ? 20 : 0));
    });
    // The lookup reply is not JSON, so activating a row must end in the retry message.
    server.handle("/weiyu.php", [](const HttpRequestRecord&) { return HttpReply::Text(200, "x"); });

    auto* window = new CMainWnd(MainWndServices{});
    const pf::HWND handle = window->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                           DuiLib::WS_EX_WINDOWEDGE, 0, 0, 0, 0);
    ASSERT_NE(handle, 0u);
    window->ShowWindow(true, true);
    PumpFor(50ms);
    // The account is set to VIP so that searching needs no login.
    window->SetAccountState(CMainWnd::kVip);
    DuiLib::CPaintManagerUI& manager = window->Manager();
    auto* list = dynamic_cast<DuiLib::CListUI*>(window->FindControl("list_search"));
    ASSERT_NE(list, nullptr);
    // True once the catalogue is idle and on the given page.
    auto waitForPage = [&](int page) {
        return PumpUntil(
            [&] {
                return !window->Catalogue().Busy() && window->Catalogue().CurrentPage() == page;
            },
            10s);
    };

    window->FindControl("edit_search")->SetText("影片");
    manager.SendNotify(window->FindControl("edit_search"), "return");
    ASSERT_TRUE(waitForPage(1));
    ASSERT_EQ(list->GetCount(), 20);
    manager.SendNotify(window->FindControl("nextBtn"), "click");
    ASSERT_TRUE(waitForPage(2));
    EXPECT_EQ(list->GetCount(), 5);
    EXPECT_EQ(window->FindControl("pageText")->GetText(), "已经是最后一页");

    // Page 2 holds films 20 to 24, so row 3 is film 23, with hash23 and sha23.
    ASSERT_TRUE(list->SelectItem(3));
    // The copy pick is sent by type straight to the list, the same way it arrives from the menu.
    manager.SendNotify(list, "menu_copy");
    PumpFor(50ms);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "magnet:?xt=urn:btih:hash23");
    // A row of the catalogue list is not a history node: activating it looks the film up.
    manager.SendNotify(list->GetItemAt(3), "itemactivate");
    EXPECT_EQ(window->FindControl("pageText")->GetText(), "正在解析影片...");
    ASSERT_TRUE(PumpUntil(
        [&] { return window->FindControl("pageText")->GetText() == "解析错误，可以重试"; }, 10s));
    bool lookedUp = false;
    // The lookup must have been requested with exactly this target, carrying film 23's sha.
    for (const HttpRequestRecord& request : server.requests()) {
        lookedUp = lookedUp || request.target == "/weiyu.php?sha=sha23&filename=blackcat";
    }
    EXPECT_TRUE(lookedUp);

    // Pumping after the destroy lets the window's final messages run before DrainQuit.
    DuiLib::DestroyWindow(handle);
    PumpFor(50ms);
    test::DrainQuit();
}

}  // namespace
}  // namespace zunvo::mainwnd

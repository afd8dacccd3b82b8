// The play panel and the playlist of the real main window: what the history
// tree and the bookmark bar show, the questions before a deletion, dropped
// files, the open and subtitle dialogs and the login gate in front of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_player.h"
#include "gui_test_util.h"
#include "library/history_store.h"
#include "mainwnd/main_wnd.h"
#include "mainwnd/play_panel_presenter.h"
#include "mainwnd/playlist_presenter.h"
#include "media/engine_interface.h"
#include "platform/client_messages.h"
#include "platform/deployment.h"
#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "windows/login_wnd.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;

// A 40-character hex string used as the address of every type-1 play item below; the tests only
// compare it back as stored.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Each test gets a freshly created main window over a scoped test home and a fake player. Close
// followed by Open rebuilds the window from storage, so a test can check what survives a restart.
class PlayAreaTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    // The observers are cleared before the window goes, so no lambda holding this fixture is still
    // registered once the fixture is destroyed.
    void TearDown() override {
        windows::CMessageBox::SetShownObserver(nullptr);
        windows::CLoginWnd::SetShownObserver(nullptr);
        Close();
    }
    // The window as the program creates it, with its start-up run through.
    void Open() {
        // Only the player is filled in; the other services keep their defaults.
        MainWndServices services;
        services.player = &player_;
        window_ = new CMainWnd(services);
        handle_ = window_->Create(0, "zazaderazud", DuiLib::UI_WNDSTYLE_FRAME,
                                  DuiLib::WS_EX_WINDOWEDGE | DuiLib::WS_EX_ACCEPTFILES, 0, 0, 0, 0);
        // An ASSERT inside a helper returns only from Open, which skips the Settle below, while
        // the failure is still recorded for the test.
        ASSERT_NE(handle_, 0u);
        window_->ShowWindow(true, true);
        // Lets the history's start-up load reach the tree before any test reads it.
        Settle();
    }
    void Close() {
        // The handle may already be dead, and Close also runs from TearDown after a test has
        // closed and reopened, so only a live window is destroyed.
        if (pf::IsWindow(handle_)) {
            DuiLib::DestroyWindow(handle_);
        }
        PumpFor(50ms);
        test::DrainQuit();
    }
    // The history's statements run and their results reach the window.
    void Settle() {
        // Each round pumps the queued work and then waits for the history to finish what that work
        // started. Three rounds cover results that start further statements, and the last pump
        // delivers the final results to the window.
        for (int i = 0; i < 3; ++i) {
            PumpFor(40ms);
            window_->History().WaitIdle();
        }
        PumpFor(40ms);
    }
    DuiLib::CControlUI* Control(const char* name) const {
        // EXPECT rather than ASSERT, so a wrong name is reported with the name and nullptr comes
        // back.
        DuiLib::CControlUI* control = window_->FindControl(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    DuiLib::CTreeViewUI* Tree() const {
        return static_cast<DuiLib::CTreeViewUI*>(Control("treePlaylist"));
    }
    // The texts of the history nodes after the header, checking that each
    // is a history node.
    std::vector<std::string> TreeNames() const {
        std::vector<std::string> names;
        // Starts at 1 because root 0 is the header node, named nodePlaylist. Tag 1 marks a history
        // node.
        for (int i = 1; i < Tree()->GetRootCount(); ++i) {
            DuiLib::CTreeNodeUI* node = Tree()->GetRootAt(i);
            EXPECT_EQ(node->GetTag(), 1u);
            names.push_back(node->GetItemText());
        }
        return names;
    }
    std::vector<std::string> BookmarkTexts() const {
        std::vector<std::string> texts;
        // Each child of the bar must be a btnZi button whose tag is its index, so the second
        // button has tag 1.
        auto* bar = static_cast<DuiLib::CContainerUI*>(Control("zishoucang"));
        for (int i = 0; i < bar->GetCount(); ++i) {
            DuiLib::CControlUI* button = bar->GetItemAt(i);
            EXPECT_EQ(button->GetName(), "btnZi");
            EXPECT_EQ(button->GetTag(), static_cast<DuiLib::UINT_PTR>(i));
            texts.push_back(button->GetText());
        }
        return texts;
    }
    void Click(DuiLib::CControlUI* control) {
        // dynamic_cast, so a name that resolves to something other than a button fails the test
        // instead of being activated.
        auto* button = dynamic_cast<DuiLib::CButtonUI*>(control);
        ASSERT_NE(button, nullptr);
        button->Activate();
        // Lets the handlers triggered by the click run before the caller reads anything.
        PumpFor(60ms);
    }
    // Answers every message box with `button` and keeps its text.
    void AnswerBoxes(const char* button) {
        // This replaces any earlier observer, so a second call switches the answer for later
        // boxes, while questions_ keeps every text asked so far.
        windows::CMessageBox::SetShownObserver([this, button](windows::CMessageBox& box) {
            questions_.push_back(box.FindControl("message_text")->GetText());
            const DuiLib::HWND target = box.GetHWND();
            // The click runs 20 ms later, outside the observer call, when the box has finished
            // showing.
            QTimer::singleShot(20, [target, button] { test::ClickInBox(target, button); });
        });
    }
    // Closes every login window at once and counts it.
    void CountLogins() {
        windows::CLoginWnd::SetShownObserver([this](windows::CLoginWnd& login) {
            ++logins_;
            // The close is posted, not sent, so it takes effect after the login window's own
            // handling returns; the account state is not changed here.
            login.PostMessage(pf::WM_CLOSE);
        });
    }
    // Answers the next file dialog with `file` once it shows: `seen` gets
    // its title and filters.
    void ChooseInNextDialog(const std::string& file, std::string* title, QStringList* filters) {
        // The timer has no parent and deletes itself after answering one dialog.
        auto* poll = new QTimer();
        poll->setInterval(20);
        // The dialog runs a modal loop inside the caller's Click or OpenSubtitleDialog, and this
        // timer fires within that loop. So the title and filters pointers must stay valid until
        // that call returns, as the callers' locals do.
        QObject::connect(poll, &QTimer::timeout, [poll, file, title, filters] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                // topLevelWidgets also lists hidden widgets, so only a visible file dialog is
                // answered.
                if (dialog == nullptr || !dialog->isVisible()) {
                    continue;
                }
                *title = dialog->windowTitle().toStdString();
                if (filters != nullptr) {
                    *filters = dialog->nameFilters();
                }
                // As a user types the name into the dialog's name box.
                if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                    // If there is no name box, the dialog is accepted with whatever it already has
                    // selected.
                    name->setText(QString::fromStdString(file));
                }
                // Queued, so accept runs after this slot returns, from the dialog's own loop, and
                // the dialog then returns with the typed file.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                // Stops the polling after the first visible dialog, so each call answers exactly
                // one dialog.
                poll->deleteLater();
                return;
            }
        });
        poll->start();
    }
    std::vector<PlayItem> Stored() {
        // Pending writes reach the store first; a separate HistoryStore then reads the records
        // back from it.
        window_->History().WaitIdle();
        library::HistoryStore store;
        store.Open();
        return store.ReadRecords();
    }
    void Drop(const std::vector<std::string>& files) {
        // Both events are sent with sendEvent, which delivers them at once, so this local mime
        // data outlives their handling.
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& file : files) {
            urls << QUrl::fromLocalFile(QString::fromStdString(file));
        }
        data.setUrls(urls);
        QWidget* target = window_->GetWidget();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // The enter event comes first, as in a real drag; the drop is sent whether or not the
        // enter was accepted.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Lets the playing and the history write caused by the drop arrive.
        Settle();
    }

    // Members are built in declaration order and destroyed in reverse, so the test home exists
    // before everything below it and outlives it.
    test::ScopedTestHome home_;
    test::ScopedEnv refused_{"ZUNVO_CONNECT_TO", pf::ServiceHost() + ":80:127.0.0.1:1," +
                                                     pf::ServiceHost() + ":8080:127.0.0.1:1"};
    // Lives across Close and Open, so opened and config collect what every window in the test did
    // with it.
    FakePlayer player_;
    CMainWnd* window_ = nullptr;
    pf::HWND handle_ = 0;
    // Grows across AnswerBoxes calls and is never cleared within a test.
    std::vector<std::string> questions_;
    int logins_ = 0;
};

// A type-1 item with index 0 and a type-0 local item with -1. The second window is built only from
// storage, and the quotes in the name check that it comes through intact.
TEST_F(PlayAreaTest, TheTreeShowsTheHistoryAgainAtTheNextStartWithItsNodeProperties) {
    window_->History().AddPlayItems(
        {{1, "第一集.mp4", kHash, 0}, {0, "本地 'clip'.mp4", "/x", -1}});
    Settle();
    EXPECT_EQ(TreeNames(), (std::vector<std::string>{"第一集.mp4", "本地 'clip'.mp4"}));
    Close();
    Open();
    EXPECT_EQ(TreeNames(), (std::vector<std::string>{"第一集.mp4", "本地 'clip'.mp4"}));
    // Root 2 is the second item, because root 0 is the header.
    DuiLib::CTreeNodeUI* node = Tree()->GetRootAt(2);
    EXPECT_EQ(node->GetToolTip(), "本地 'clip'.mp4");
    EXPECT_EQ(node->GetItemTextColor(), 0xFFC8C6FFu);
    EXPECT_EQ(node->GetFixedHeight(), 22);
    EXPECT_EQ(node->GetParentNode(), nullptr) << "a top-level node, not inside the header";
    EXPECT_EQ(Tree()->GetRootAt(0)->GetName(), "nodePlaylist");
}

TEST_F(PlayAreaTest, ARecordedFileReachesTableListAndTreeAndAReplayRecordsNothing) {
    // Without an account state, playing and dropping open the login window instead, as the drop
    // test shows.
    window_->SetAccountState(CMainWnd::kVip);
    const fs::path clip = home_.root() / "片 段.mp4";
    test::WriteFileBytes(clip, "x");
    window_->PlayFlow().PlayPath(clip.string());
    Settle();
    EXPECT_EQ(TreeNames(), std::vector<std::string>{"片 段.mp4"});
    // A local file is stored as type 0 with its full path and -1, the same shape as the local item
    // in the first test.
    EXPECT_EQ(Stored(), (std::vector<PlayItem>{{0, "片 段.mp4", clip.string(), -1}}));
    EXPECT_EQ(Control("videoName")->GetText(), "片 段.mp4");
    EXPECT_EQ(Control("editURL")->GetText(), "正在播放:片 段.mp4");

    // Activating the node replays it: opened again, nothing recorded.
    window_->Manager().SendNotify(Tree()->GetRootAt(1), "itemactivate");  // a double click
    // The fake player now has the path twice, but the tree and the store still hold one record,
    // and the flow counts as playing from the playlist.
    Settle();
    EXPECT_EQ(player_.opened, (std::vector<std::string>{clip.string(), clip.string()}));
    EXPECT_EQ(TreeNames().size(), 1u);
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_TRUE(window_->PlayFlow().IsPlayingFromPlaylist());
}

TEST_F(PlayAreaTest, BookmarksShowAsLinksOpenTheirAddressAndTheNewestGoesFirst) {
    window_->History().AddPlayItems({{1, "一.mp4", kHash, 0}});
    const std::string name = "影视 'A'";
    const std::string address = "http://films.example/a?x='1'";
    // The name and the address travel as C-string pointers in WPARAM and LPARAM.
    pf::SendMessage(handle_, pf::UM_ADDBOOKMARK, reinterpret_cast<pf::WPARAM>(name.c_str()),
                    reinterpret_cast<pf::LPARAM>(address.c_str()));
    pf::SendMessage(handle_, pf::UM_ADDBOOKMARK, reinterpret_cast<pf::WPARAM>("二"),
                    reinterpret_cast<pf::LPARAM>("http://two.example/"));
    Settle();
    // Each name is wrapped in {u}{a} on both sides, and the bar keeps them in the order they were
    // added.
    EXPECT_EQ(BookmarkTexts(),
              (std::vector<std::string>{"{u}{a}影视 'A'{u}{a}", "{u}{a}二{u}{a}"}));
    // The history is shown once, still matching the play list.
    EXPECT_EQ(TreeNames(), std::vector<std::string>{"一.mp4"});

    // On the own-sites page, where the bar is.
    static_cast<DuiLib::COptionUI*>(Control("tabZi"))->Activate();
    PumpFor(60ms);
    auto* bar = static_cast<DuiLib::CContainerUI*>(Control("zishoucang"));
    // Item 0 is 影视 'A'; clicking it loads its address with the quotes intact.
    Click(bar->GetItemAt(0));
    EXPECT_EQ(window_->CurrentSiteAddress(), address);

    static_cast<DuiLib::COptionUI*>(Control("tabZi"))->Activate();
    PumpFor(60ms);
    // On this page, Delete removes 二, the bookmark added last, and leaves the first.
    Click(Control("Delete"));
    Settle();
    EXPECT_EQ(BookmarkTexts(), std::vector<std::string>{"{u}{a}影视 'A'{u}{a}"});
}

TEST_F(PlayAreaTest, ClearingTheHistoryAsksFirstAndLeavesTheBookmarks) {
    window_->History().AddPlayItems({{1, "一.mp4", kHash, 0}, {1, "二.mp4", kHash, 1}});
    window_->History().AddBookmark("站", "http://site.example/");
    Settle();
    // The first answer is cancel: the question is recorded but both items stay.
    AnswerBoxes("btn_cancel");
    Click(Control("btnDelete"));
    PumpUntil([&] { return !questions_.empty(); }, 3s);
    Settle();
    EXPECT_EQ(questions_, std::vector<std::string>{PlaylistPresenter::kClearQuestion});
    EXPECT_EQ(TreeNames().size(), 2u);

    // The second answer is OK; questions_ grows to 2 because AnswerBoxes does not clear it.
    AnswerBoxes("btn_ok");
    Click(Control("btnDelete"));
    PumpUntil([&] { return questions_.size() == 2; }, 3s);
    Settle();
    EXPECT_TRUE(TreeNames().empty());
    EXPECT_TRUE(Stored().empty());
    // The bookmark added earlier survives clearing the history.
    EXPECT_EQ(BookmarkTexts().size(), 1u);
}

TEST_F(PlayAreaTest, DeletingARecordNeedsVipAndASelectedEntryThenRemovesEveryOneOfItsName) {
    // Two of the three items share a name, with indexes 0 and 2.
    window_->History().AddPlayItems(
        {{1, "同名.mp4", kHash, 0}, {1, "别的.mp4", kHash, 1}, {1, "同名.mp4", kHash, 2}});
    Settle();
    AnswerBoxes("btn_ok");
    CountLogins();

    // Logged out: the gate opens the login window, nothing is asked.
    Tree()->SelectItem(3, false, false);
    Click(Control("btnClear"));
    // A fixed pump, because nothing is expected to arrive.
    PumpFor(100ms);
    EXPECT_EQ(logins_, 1);
    EXPECT_TRUE(questions_.empty());

    // The header or nothing selected: no question.
    window_->SetAccountState(CMainWnd::kVip);
    // Index 0 is the header node.
    Tree()->SelectItem(0, false, false);
    Click(Control("btnClear"));
    PumpFor(100ms);
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(TreeNames().size(), 3u);

    Tree()->SelectItem(3, false, false);
    Click(Control("btnClear"));
    PumpUntil([&] { return !questions_.empty(); }, 3s);
    Settle();
    EXPECT_EQ(questions_, std::vector<std::string>{PlaylistPresenter::kDeleteQuestion});
    // Both nodes named 同名.mp4 go, not just the selected one, leaving 别的.mp4 with its index 1.
    EXPECT_EQ(TreeNames(), std::vector<std::string>{"别的.mp4"});
    EXPECT_EQ(Stored(), (std::vector<PlayItem>{{1, "别的.mp4", kHash, 1}}));
}

TEST_F(PlayAreaTest, DroppedFilesPlayTheLastUnlessAFolderIsAmongThem) {
    const fs::path a = home_.root() / "a.mp4";
    const fs::path b = home_.root() / "b.mkv";
    // A name longer than any fixed path buffer arrives whole.
    const fs::path deep = home_.root() / std::string(120, 'd') / std::string(120, 'e') /
                          (std::string(100, 'f') + ".mp4");
    test::WriteFileBytes(a, "x");
    test::WriteFileBytes(b, "x");
    test::WriteFileBytes(deep, "x");
    CountLogins();

    // Logged out: one login is counted and nothing is opened.
    Drop({a.string(), b.string()});
    EXPECT_EQ(logins_, 1) << "nobody is logged in";
    EXPECT_TRUE(player_.opened.empty());

    window_->SetAccountState(CMainWnd::kVip);
    // The test home folder is among the dropped paths, so nothing plays even with VIP.
    Drop({a.string(), home_.root().string()});
    EXPECT_TRUE(player_.opened.empty());
    // Of three files, only the last is opened, and the tree shows just its file name.
    Drop({a.string(), b.string(), deep.string()});
    EXPECT_EQ(player_.opened, std::vector<std::string>{deep.string()});
    EXPECT_EQ(TreeNames(), std::vector<std::string>{deep.filename().string()});
}

TEST_F(PlayAreaTest, TheOpenButtonsAskForALoginThenOpenTheChosenFile) {
    const fs::path clip = home_.root() / "选中.mp4";
    test::WriteFileBytes(clip, "x");
    CountLogins();
    // No dialog is answered here, because the login gate stops the button first.
    Click(Control("btnOpen"));
    EXPECT_EQ(logins_, 1);

    // Member is enough for opening, while deleting a record needs VIP.
    window_->SetAccountState(CMainWnd::kMember);
    std::string title;
    QStringList filters;
    // Both buttons show the same dialog; title and filters keep the second run's values, and each
    // run opens the clip.
    for (const char* button : {"btnOpen", "btnOpenMini"}) {
        ChooseInNextDialog(clip.string(), &title, &filters);
        Click(Control(button));
        Settle();
    }
    EXPECT_EQ(logins_, 1);
    EXPECT_EQ(title, "选择媒体文件");
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0].toStdString(),
              "视频(*.torrent *.wmv *.asf *.wma *.avi *.wav *.mpg *.mpeg *.mp4 *.3gp *.mkv "
              "*.rmvb *.flv *.swf)");
    EXPECT_EQ(player_.opened, (std::vector<std::string>{clip.string(), clip.string()}));
    // Opening through the dialog leaves LocalOpen at "1" in the fake player's config.
    EXPECT_EQ(player_.config[media::kConfigLocalOpen], "1");
}

TEST_F(PlayAreaTest, ASubtitleIsHandedOverOnlyWhileTheEngineTakesOne) {
    const fs::path subtitle = home_.root() / "字幕.srt";
    test::WriteFileBytes(subtitle, "1\n00:00:00,000 --> 00:00:01,000\nx\n");
    // With "0" the dialog still shows with its title but no subtitle key is set; with "1" the key
    // appears. canTake[0] picks the case.
    for (const char* canTake : {"0", "1"}) {
        player_.config[media::kConfigCanTakeSubtitle] = canTake;
        std::string title;
        ChooseInNextDialog(subtitle.string(), &title, nullptr);
        window_->PlayPanel().OpenSubtitleDialog();
        EXPECT_EQ(title, "选择字幕文件");
        EXPECT_EQ(player_.config.count(media::kConfigSubtitleFile), canTake[0] == '1' ? 1u : 0u)
            << canTake;
    }
    // The key set in the "1" round holds the chosen path.
    EXPECT_EQ(player_.config[media::kConfigSubtitleFile], subtitle.string());
}

}  // namespace
}  // namespace zunvo::mainwnd

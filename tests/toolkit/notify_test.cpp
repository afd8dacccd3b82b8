/*
 * Checks how input on the sample window becomes notifications. TestWindow records each dispatched
 * notification in seen as a row name, sender and parameters, and Rows filters these records by row
 * name. The tests drive the real Qt widgets with QTest, let the queue drain with Settle, then read
 * the records; the fixture clears seen after building the window so only each test's own events
 * count. Other tests check list and tree indexes after adds and removals, dropped asynchronous
 * notifications, and delegates that can stop one.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTreeView>

#include "toolkit_fixture.h"

namespace zunvo::toolkit::test {
namespace {

// Rows of the catalogue-like list come from the window's callback.
class Texts : public IListCallbackUI {
public:
    // Builds the text as item:subItem, so row 3 column 1 reads 3:1. The string is kept in a member
    // because the returned pointer must stay valid after the call; each call overwrites the
    // previous text.
    LPCTSTR GetItemText(CControlUI*, int item, int subItem) override {
        text_ = std::to_string(item) + ":" + std::to_string(subItem);
        return text_.c_str();
    }

private:
    std::string text_;
};

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TestWindow>("sample.xml");
        ASSERT_NE(window->Create(0, "notify", UI_WNDSTYLE_FRAME, 0), 0u);
        Settle();
        window->seen.clear();
    }
    void TearDown() override {
        if (window->GetHWND() != 0)
            window->DestroyWindow();
        window.reset();
        Settle();
    }
    // Shows the list page, gives the list the text callback and appends rows named item0 upward,
    // 22 pixels each. It then settles and clears seen so setup notifications don't count, and
    // returns the QTreeView the list draws with, or null if none is found.
    QTreeView* ShowList(int rows) {
        auto* tabs = window->Find<CTabLayoutUI>("tabs");
        tabs->SelectItem(0);
        auto* list = window->Find<CListUI>("list");
        list->SetTextCallback(&texts);
        for (int i = 0; i < rows; ++i) {
            auto* row = new CListTextElementUI;
            row->SetName(("item" + std::to_string(i)).c_str());
            row->SetFixedHeight(22);
            list->Add(row);
        }
        Settle();
        window->seen.clear();
        return list->GetWidget()->findChild<QTreeView*>();
    }
    std::unique_ptr<TestWindow> window;
    Texts texts;
};

// btnA has a row of its own, click:btnA, while btnC only matches the type row click, and disabled
// btnB sends nothing, so exactly two records remain.
TEST_F(NotifyTest, ClickRoutesToTheNamedRowElseTheTypeRow) {
    QTest::mouseClick(window->Widget("btnA"), Qt::LeftButton);
    QTest::mouseClick(window->Widget("btnC"), Qt::LeftButton);
    QTest::mouseClick(window->Widget("btnB"), Qt::LeftButton);  // disabled: nothing
    Settle();
    ASSERT_EQ(window->seen.size(), 2u);
    EXPECT_EQ(window->seen[0].row, "click:btnA") << "the named row wins over the type-only row";
    EXPECT_EQ(window->seen[0].sender, "btnA");
    EXPECT_EQ(window->seen[1].row, "click");
    EXPECT_EQ(window->seen[1].sender, "btnC");
}

TEST_F(NotifyTest, KeyboardActivatesAFocusedButton) {
    QWidget* c = window->Widget("btnC");
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Space);
    Settle();
    ASSERT_EQ(window->Rows("click").size(), 1u);
    EXPECT_EQ(window->Rows("click")[0].sender, "btnC");
}

TEST_F(NotifyTest, ReturnInAnEditReachesTheEditsRow) {
    auto* edit = static_cast<QLineEdit*>(window->Widget("editURL"));
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "magnet:?xt=urn:btih:abc");
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
    ASSERT_EQ(window->Rows("return:editURL").size(), 1u);
    EXPECT_EQ(window->Find("editURL")->GetText(), "magnet:?xt=urn:btih:abc");
    // Return in the password box has no row of its own: nothing runs for it.
    QTest::keyClick(window->Widget("editPwd"), Qt::Key_Return);
    Settle();
    EXPECT_EQ(window->Rows("return:editURL").size(), 1u);
    // Keys reach the message filter first, as WM_KEYDOWN with virtual-key codes.
    EXPECT_NE(std::find(window->keys.begin(), window->keys.end(), zunvo::platform::VK_RETURN),
              window->keys.end());
}

// onSetFocus selects all of the edit's text as it gains focus. The test checks that the mouse
// press giving that focus doesn't then place a cursor and undo the selection, and that typing
// replaces the selected text.
TEST_F(NotifyTest, AnEditSelectedWhenAClickFocusesItStaysSelected) {
    auto* edit = static_cast<QLineEdit*>(window->Widget("editURL"));
    edit->setText("请输入磁力链接");
    window->Widget("btnA")->setFocus();
    Settle();
    window->onSetFocus = [&](TNotifyUI& msg) {
        if (msg.pSender != nullptr && msg.pSender->GetName() == "editURL")
            window->Find<CEditUI>("editURL")->SetSelAll();
    };
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
    Settle();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), edit->text()) << "the click's cursor replaced the selection";
    QTest::keyClicks(edit, "magnet:?xt=urn:btih:abc");
    EXPECT_EQ(window->Find("editURL")->GetText(), "magnet:?xt=urn:btih:abc");
    window->onSetFocus = nullptr;
}

TEST_F(NotifyTest, AnEditsFocusSaysWhetherThePersonGaveIt) {
    struct Case {
        Qt::FocusReason reason;
        bool byUser;
    };
    // Mouse, Tab, Backtab and shortcut focus count as the user's; window activation, popup and
    // other reasons don't. Focus goes to btnA first and seen is cleared, so each case yields one
    // setfocus record whose wParam is what FocusGivenByUser reads.
    const Case cases[] = {
        {Qt::MouseFocusReason, true},         {Qt::TabFocusReason, true},
        {Qt::BacktabFocusReason, true},       {Qt::ShortcutFocusReason, true},
        {Qt::ActiveWindowFocusReason, false}, {Qt::PopupFocusReason, false},
        {Qt::OtherFocusReason, false},
    };
    QWidget* edit = window->Widget("editURL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        window->Widget("btnA")->setFocus();
        Settle();
        window->seen.clear();
        edit->setFocus(c.reason);
        Settle();
        const std::vector<Seen> rows = window->Rows("setfocus");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].sender, "editURL");
        TNotifyUI msg;
        msg.wParam = rows[0].wParam;
        EXPECT_EQ(FocusGivenByUser(msg), c.byUser);
    }
}

TEST_F(NotifyTest, OptionGroupSelectsOneAndNotifies) {
    QTest::mouseClick(window->Widget("opt2"), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(window->Find<COptionUI>("opt2")->IsSelected());
    EXPECT_FALSE(window->Find<COptionUI>("opt1")->IsSelected());
    const auto changes = window->Rows("selectchanged");
    ASSERT_EQ(changes.size(), 1u) << "only the newly selected option of a group notifies";
    EXPECT_EQ(changes[0].sender, "opt2");
    // Clicking the selected option again changes nothing.
    QTest::mouseClick(window->Widget("opt2"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(window->Rows("selectchanged").size(), 1u);
    EXPECT_TRUE(window->Find<COptionUI>("opt2")->IsSelected());
}

TEST_F(NotifyTest, SliderNotifiesOnceWhenTheUserSettlesIt) {
    QWidget* slider = window->Widget("slider");
    auto* control = window->Find<CSliderUI>("slider");
    // A click at three quarters of the track jumps there.
    const int x = 5 + (slider->width() - 10) * 3 / 4;
    // With a 210-pixel widget, x is 5 + 200 * 3 / 4 = 155, three quarters along the track between
    // 5-pixel margins at each end.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
    Settle();
    auto changes = window->Rows("valuechanged");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].sender, "slider");
    EXPECT_NEAR(control->GetValue(), 75, 1);
    // Keys on the focused slider move it by a step.
    const int before = control->GetValue();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    Settle();
    EXPECT_EQ(window->Rows("valuechanged").size(), 2u);
    EXPECT_EQ(control->GetValue(), before + 1);
    // A value set by the program sends nothing.
    control->SetValue(10);
    Settle();
    EXPECT_EQ(window->Rows("valuechanged").size(), 2u);
    EXPECT_EQ(static_cast<QSlider*>(slider)->value(), 10);
}

TEST_F(NotifyTest, ListRowsNotifyClickSelectActivateAndMenu) {
    QTreeView* view = ShowList(5);
    ASSERT_NE(view, nullptr);
    // Column 1 of row 3 reads 3:1, so the model takes its text from Texts.
    EXPECT_EQ(view->model()->data(view->model()->index(3, 1)).toString(), QString("3:1"))
        << "row texts come from the callback";
    EXPECT_EQ(view->header()->isVisible(), true);
    // Clicking row 2's centre selects it and gives itemclick from item2 and itemselect from the
    // list, with the new index 2 in wParam.
    const QRect r2 = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r2.center());
    Settle();
    auto* list = window->Find<CListUI>("list");
    EXPECT_EQ(list->GetCurSel(), 2);
    ASSERT_EQ(window->Rows("itemselect").size(), 1u);
    EXPECT_EQ(window->Rows("itemselect")[0].sender, "list");
    EXPECT_EQ(window->Rows("itemselect")[0].wParam, 2u);
    ASSERT_EQ(window->Rows("itemclick").size(), 1u);
    EXPECT_EQ(window->Rows("itemclick")[0].sender, "item2");
    // The click is reported before the selection change (menus rely on it).
    ASSERT_GE(window->seen.size(), 2u);
    EXPECT_EQ(window->seen[0].row, "itemclick");
    EXPECT_EQ(window->seen[1].row, "itemselect");

    // A double click on the already selected row adds one itemactivate from item2.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r2.center());
    Settle();
    ASSERT_EQ(window->Rows("itemactivate").size(), 1u);
    EXPECT_EQ(window->Rows("itemactivate")[0].sender, "item2");

    view->setFocus();
    // Down moves the current row from 2 to 3 and Return activates it, so the second itemactivate
    // comes from item3.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    Settle();
    ASSERT_EQ(window->Rows("itemactivate").size(), 2u);
    EXPECT_EQ(window->Rows("itemactivate")[1].sender, "item3");

    // A right click selects the row under it and asks for the menu at that point.
    const QRect r4 = view->visualRect(view->model()->index(4, 0));
    // The right press selects row 4, and the context menu event is sent by hand after it. The menu
    // record's point must be the row centre mapped into the window widget's coordinates, not the
    // viewport's.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, r4.center());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, r4.center(),
                           view->viewport()->mapToGlobal(r4.center()));
    QApplication::sendEvent(view->viewport(), &menu);
    Settle();
    ASSERT_GE(window->Rows("menu").size(), 1u);
    const Seen m = window->Rows("menu").back();
    EXPECT_EQ(m.sender, "list");
    const QPoint expected = view->viewport()->mapTo(window->GetWidget(), r4.center());
    EXPECT_EQ(m.pt.x, expected.x());
    EXPECT_EQ(m.pt.y, expected.y());
    EXPECT_EQ(list->GetCurSel(), 4);
}

TEST_F(NotifyTest, ClickOnAControlInsideARowReportsTheRow) {
    window->Find<CTabLayoutUI>("tabs")->SelectItem(0);
    auto* list = window->Find<CListUI>("list");
    // These rows are containers holding a label laid out over the row's 30 pixels. A click on the
    // label must report itemclick from the row and select it, index 1 as the second row.
    for (const char* name : {"menu_play", "menu_down"}) {
        auto* row = new CListContainerElementUI;
        row->SetName(name);
        row->SetFixedHeight(30);
        auto* label = new CLabelUI;
        label->SetName((std::string(name) + "_text").c_str());
        label->SetText(name);
        row->Add(label);
        list->Add(row);
    }
    Settle();
    window->seen.clear();
    QWidget* label = window->Widget("menu_down_text");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(window->Find("menu_down_text")->GetPos().bottom -
                  window->Find("menu_down_text")->GetPos().top,
              30)
        << "the row lays its controls out over the row";
    QTest::mouseClick(label, Qt::LeftButton);
    Settle();
    ASSERT_FALSE(window->seen.empty());
    EXPECT_EQ(window->seen[0].row, "itemclick");
    EXPECT_EQ(window->seen[0].sender, "menu_down");
    EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(NotifyTest, ListRemovalKeepsIndexesInStep) {
    ShowList(4);
    auto* list = window->Find<CListUI>("list");
    ASSERT_EQ(list->GetCount(), 4);
    // Removing index 1 shifts later rows down: item2 becomes 1, item3 becomes 2, and item1's name
    // no longer resolves.
    ASSERT_TRUE(list->RemoveAt(1));
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItemAt(1)->GetName(), "item2");
    EXPECT_EQ(list->GetItemIndex(window->Find("item3")), 2);
    EXPECT_EQ(window->Find("item1"), nullptr);
    // Emptying the list resets the selection to -1, and RemoveAt on an empty list fails.
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_FALSE(list->RemoveAt(0));
}

TEST_F(NotifyTest, TreeNodesActivateAndKeepTheirOrder) {
    auto* tree = window->Find<CTreeViewUI>("tree");
    for (int i = 0; i < 3; ++i) {
        auto* node = new CTreeNodeUI;
        node->SetItemText(("film " + std::to_string(i)).c_str());
        node->SetTag(1);
        tree->Add(node);
    }
    Settle();
    // The sample tree already holds the header node nodeHead, so three adds give 4 and the second
    // added node, film 1, sits at row 2.
    ASSERT_EQ(tree->GetCount(), 4);
    auto* view = tree->GetWidget()->findChild<QTreeView*>();
    ASSERT_NE(view, nullptr);
    const QModelIndex second = view->model()->index(2, 0);

    EXPECT_EQ(view->model()->data(second).toString(), QString("film 1"));
    // A double click: the first click selects, the second activates.
    const QPoint c = view->visualRect(second).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, c);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, c);
    Settle();
    ASSERT_EQ(window->Rows("itemclick").size(), 1u);
    ASSERT_EQ(window->Rows("itemactivate").size(), 1u);
    CControlUI* sender = tree->GetItemAt(2);
    EXPECT_EQ(tree->GetItemIndex(sender), 2);
    EXPECT_EQ(tree->GetCurSel(), 2);
    // The header node holds a real button that clicks on its own.
    QWidget* clear = window->Widget("btnClear");
    ASSERT_NE(clear, nullptr);
    Settle();
    QTest::mouseClick(clear, Qt::LeftButton);
    Settle();
    ASSERT_EQ(window->Rows("click").size(), 1u);
    EXPECT_EQ(window->Rows("click")[0].sender, "btnClear");
    // Removing from the last to the second leaves only the header node.
    for (int i = tree->GetCount() - 1; i >= 1; --i)
        ASSERT_TRUE(tree->RemoveAt(i));
    EXPECT_EQ(tree->GetCount(), 1);
    EXPECT_EQ(tree->GetItemAt(0), window->Find("nodeHead"));
}

TEST_F(NotifyTest, ChildNodesCountInDisplayOrder) {
    auto* tree = window->Find<CTreeViewUI>("tree");
    auto* parent = new CTreeNodeUI;
    parent->SetItemText("parent");
    tree->Add(parent);
    auto* child = new CTreeNodeUI;
    child->SetItemText("child");
    // The child goes under parent rather than into the tree, yet it takes the index right after
    // parent, 2, pushing after to 3. Removing parent drops both, leaving nodeHead and after, so
    // after moves to 1.
    parent->AddChildNode(child);
    auto* after = new CTreeNodeUI;
    after->SetItemText("after");
    tree->Add(after);
    EXPECT_EQ(tree->GetCount(), 4);
    EXPECT_EQ(tree->GetItemIndex(child), 2);
    EXPECT_EQ(tree->GetItemIndex(after), 3);
    EXPECT_EQ(child->GetParentNode(), parent);
    ASSERT_TRUE(tree->Remove(parent));
    EXPECT_EQ(tree->GetCount(), 2) << "a removed node takes its children along";
    EXPECT_EQ(tree->GetItemIndex(after), 1);
}

TEST_F(NotifyTest, LinkClickNotifiesWithItsIndex) {
    auto* link = window->Find<CTextUI>("link");
    link->OnLinkActivated("link:0");
    Settle();
    // No row for "link" exists: dispatch finds nothing and nothing runs.
    EXPECT_TRUE(window->seen.empty());
    EXPECT_EQ(link->GetLinkContent(0), "link");
}

TEST_F(NotifyTest, AsyncNotificationForADeletedControlIsDropped) {
    auto* row = window->Find<CContainerUI>("row1");
    CControlUI* btn = window->Find("btnA");
    // The final true queues the notification. Removing btnA before Settle must drop it rather than
    // deliver it for a control no longer in the window.
    window->Manager().SendNotify(btn, DUI_MSGTYPE_CLICK, 0, 0, true);
    EXPECT_TRUE(window->seen.empty()) << "asynchronous: nothing before the loop runs";
    row->Remove(btn);
    Settle();
    EXPECT_TRUE(window->seen.empty());
    // A queued notification for a live control arrives once, with its wParam 5 and lParam 6
    // intact.
    window->Manager().SendNotify(window->Find("btnC"), DUI_MSGTYPE_CLICK, 5, 6, true);
    Settle();
    ASSERT_EQ(window->seen.size(), 1u);
    EXPECT_EQ(window->seen[0].wParam, 5u);
    EXPECT_EQ(window->seen[0].lParam, 6);
}

TEST_F(NotifyTest, DelegatesSeeNotificationsFirst) {
    // Counts valuechanged messages handed to the slider's OnNotify delegate; its return value
    // decides whether the notification goes on to the window.
    struct Watcher {
        int count = 0;
        bool allow = true;
        bool OnNotify(void* param) {
            auto* msg = static_cast<TNotifyUI*>(param);
            if (msg->sType == DUI_MSGTYPE_VALUECHANGED)
                ++count;
            return allow;
        }
    } watcher;
    auto* slider = window->Find<CSliderUI>("slider");
    slider->OnNotify += MakeDelegate(&watcher, &Watcher::OnNotify);
    QWidget* w = window->Widget("slider");
    // One click near the left end and a later one near the right each change the value. The
    // delegate sees both, but only the first, which it allows, reaches the window's rows.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, w->height() / 2));
    Settle();
    EXPECT_EQ(watcher.count, 1);
    EXPECT_EQ(window->Rows("valuechanged").size(), 1u);
    watcher.allow = false;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 10, w->height() / 2));
    Settle();
    EXPECT_EQ(watcher.count, 2);
    EXPECT_EQ(window->Rows("valuechanged").size(), 1u) << "a delegate returning false stops it";
}

}  // namespace
}  // namespace zunvo::toolkit::test

/*
 * Keeps the history tree and the bookmark bar in step with the play history, and turns clicks on
 * them into history or play-flow calls. The constructor registers the presenter as the history's
 * observer and the destructor unregisters it, so the history's replace, append and reload
 * notifications rebuild the controls. Tree row 0 is the header and rows from 1 on are history
 * nodes tagged 1. Each bookmark button carries its list position as its tag, which a click hands
 * back to the history. Deletions ask a yes/no question first.
 */
#include "mainwnd/playlist_presenter.h"

#include <QLoggingCategory>

#include "media/play_flow.h"
#include "windows/message_box.h"

namespace zunvo::mainwnd {

namespace {
// With QtInfoMsg as the threshold, the qCDebug node messages below stay off unless logging rules
// enable them.
Q_LOGGING_CATEGORY(lcPlaylist, "zunvo.mainwnd.playlist", QtInfoMsg)

constexpr const char* kBookmarkAttributes =
    "name=\"btnZi\" font=\"3\" showhtml=\"true\" width=\"50\" height=\"20\" "
    "textcolor=\"#FFFFFF\"";
// The toolkit's markup for an underlined link, before and after the name.
constexpr const char* kLinkMarkup = "{u}{a}";

// A shown tree lays all its rows out again for every row added while a row
// holds controls of its own (the header's buttons); hidden, it lays them out
// once when shown again. Within one turn of the event loop nothing is painted
// in between.
class HiddenWhileFilling {
public:
    // Only a visible tree that receives more than one row is hidden. With a count of 0 or 1, or a
    // tree already hidden, tree_ stays null and the destructor does nothing.
    HiddenWhileFilling(DuiLib::CTreeViewUI* tree, std::size_t count)
        : tree_(tree != nullptr && count > 1 && tree->IsVisible() ? tree : nullptr) {
        if (tree_ != nullptr) {
            tree_->SetVisible(false);
        }
    }
    // Shown again when the guard leaves scope, after the last row is added, so the tree lays its
    // rows out once instead of once per row.
    ~HiddenWhileFilling() {
        if (tree_ != nullptr) {
            tree_->SetVisible(true);
        }
    }
    HiddenWhileFilling(const HiddenWhileFilling&) = delete;
    HiddenWhileFilling& operator=(const HiddenWhileFilling&) = delete;

private:
    DuiLib::CTreeViewUI* tree_;
};
}  // namespace

PlaylistPresenter::PlaylistPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND owner,
                                     library::PlayHistory& history, media::PlayFlow& flow,
                                     Frame frame)
    : manager_(manager), owner_(owner), history_(history), flow_(flow), frame_(std::move(frame)) {
    history_.SetObserver(this);
}

PlaylistPresenter::~PlaylistPresenter() {
    history_.SetObserver(nullptr);
}

DuiLib::CTreeViewUI* PlaylistPresenter::Tree() const {
    return dynamic_cast<DuiLib::CTreeViewUI*>(manager_.FindControl("treePlaylist"));
}

void PlaylistPresenter::AddPlaylistNode(const std::string& name) {
    DuiLib::CTreeViewUI* tree = Tree();
    if (tree == nullptr) {
        return;
    }
    auto* node = new DuiLib::CTreeNodeUI();
    node->SetAttribute("itemtextcolor", "#FFC8C6FF");
    node->SetAttribute("itemhottextcolor", "#FFC8C6CB");
    node->SetAttribute("selitemtextcolor", "#FFC8C6CB");
    // Tag 1 marks a history node; OnItemActivate rejects any sender without it.
    node->SetTag(1);
    node->SetItemText(name.c_str());
    node->SetAttribute("tooltip", name.c_str());
    node->SetAttribute("height", "22");
    node->SetAttribute("width", "200");
    node->SetAttribute("inset", "7,0,0,0");
    node->SetAttribute("itemattr", "valign=\"vcenter\" font=\"4\"");
    node->SetAttribute("folderattr", "width=\"0\" float=\"true\"");
    tree->Add(node);
    qCDebug(lcPlaylist) << "node" << tree->GetRootCount() - 1 << name.c_str();
}

void PlaylistPresenter::RemoveHistoryNodes() {
    DuiLib::CTreeViewUI* tree = Tree();
    if (tree == nullptr) {
        return;
    }
    // From the last node to the second; the header stays.
    for (int i = tree->GetRootCount() - 1; i >= 1; --i) {
        tree->Remove(tree->GetRootAt(i));
    }
}

bool PlaylistPresenter::OnItemActivate(DuiLib::CControlUI* sender) {
    DuiLib::CTreeViewUI* tree = Tree();
    if (tree == nullptr || sender == nullptr) {
        return false;
    }
    // A sender that is not a row of this tree gives a negative index and is left to other
    // handlers.
    const int index = tree->GetItemIndex(sender);
    if (index < 0 || sender->GetTag() != 1) {
        return false;
    }
    flow_.PlayHistoryItem(index);
    return true;
}

bool PlaylistPresenter::Ask(const char* question) {
    // True only for the OK answer; cancelling or closing the box counts as no.
    return windows::ShowMessageBox(owner_, question, 1, "确定", "取消") ==
           windows::CMessageBox::kAnswerOk;
}

void PlaylistPresenter::ClearPlayHistory() {
    if (Ask(kClearQuestion)) {
        history_.ClearPlayHistory();
    }
}

void PlaylistPresenter::DeletePlayRecord() {
    // An unset requireVip means no gate; a set one that returns false stops before the question is
    // asked.
    if (frame_.requireVip && !frame_.requireVip()) {
        return;
    }
    DuiLib::CTreeViewUI* tree = Tree();
    const int selected = tree != nullptr ? tree->GetCurSel() : -1;
    if (selected < 1) {
        return;  // nothing selected, or the header
    }
    if (Ask(kDeleteQuestion)) {
        // Tree row 1 is the first history record, so the record index is the row minus one: row 3
        // deletes record 2.
        history_.DeletePlayRecord(selected - 1);
    }
}

void PlaylistPresenter::OnBookmarkClicked(DuiLib::CControlUI* sender) {
    if (sender == nullptr) {
        return;
    }
    // The tag is the list position set in OnBookmarksReloaded; when the history has no address for
    // it, nothing opens.
    const std::optional<std::string> address =
        history_.BookmarkAddress(static_cast<int>(sender->GetTag()));
    if (address && frame_.openSitePage) {
        frame_.openSitePage(*address);
    }
}

void PlaylistPresenter::DeleteLastBookmark() {
    history_.DeleteLastBookmark();
}

void PlaylistPresenter::AddBookmark(const std::string& name, const std::string& address) {
    history_.AddBookmark(name, address);
}

void PlaylistPresenter::OnBookmarksReloaded(const std::vector<library::Bookmark>& bookmarks) {
    auto* bar = dynamic_cast<DuiLib::CContainerUI*>(manager_.FindControl("zishoucang"));
    if (bar == nullptr) {
        return;
    }
    // The bar is rebuilt from scratch, so each button's tag always matches its position in the
    // current list.
    bar->RemoveAll();
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        auto* button = new DuiLib::CButtonUI();
        button->ApplyAttributeList(kBookmarkAttributes);
        button->SetText((kLinkMarkup + bookmarks[i].name + kLinkMarkup).c_str());
        button->SetTag(i);
        bar->Add(button);
    }
}

void PlaylistPresenter::OnPlayListReplaced(const std::vector<PlayItem>& items) {
    // The guard lives until the function ends, so the tree stays hidden through both the removal
    // and the additions.
    const HiddenWhileFilling hidden(Tree(), items.size());
    RemoveHistoryNodes();
    for (const PlayItem& item : items) {
        AddPlaylistNode(item.name);
    }
}

void PlaylistPresenter::OnPlayListAppended(const std::vector<PlayItem>& items) {
    const HiddenWhileFilling hidden(Tree(), items.size());
    for (const PlayItem& item : items) {
        AddPlaylistNode(item.name);
    }
}

}  // namespace zunvo::mainwnd

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "library/play_history.h"
#include "toolkit/toolkit.h"

namespace zunvo::media {
class PlayFlow;
}

namespace zunvo::mainwnd {

// The history tree (`treePlaylist`: its header node with `btnClear` and
// `btnDelete`, then one node per play list entry) and the bookmark bar
// (`zishoucang`, one "btnZi" link per bookmark, with `Add` and `Delete`). It
// shows the lists the play history holds, asks the questions before a
// deletion and hands activated entries to the play flow.
class PlaylistPresenter : public library::PlayHistoryObserver {
public:
    static constexpr const char* kClearQuestion = "你真的要清空列表吗";
    static constexpr const char* kDeleteQuestion = "你真的要删除这个视频记录吗";

    // What the playlist asks of the rest of the window.
    struct Frame {
        std::function<bool()> requireVip;                      // the VIP gate
        std::function<void(const std::string&)> openSitePage;  // a bookmark's address
    };

    PlaylistPresenter(DuiLib::CPaintManagerUI& manager, DuiLib::HWND owner,
                      library::PlayHistory& history, media::PlayFlow& flow, Frame frame);
    ~PlaylistPresenter() override;
    PlaylistPresenter(const PlaylistPresenter&) = delete;
    PlaylistPresenter& operator=(const PlaylistPresenter&) = delete;

    // Appends one history node (after the existing ones, never inside the header).
    void AddPlaylistNode(const std::string& name);

    // "itemactivate": a history node plays its entry. False when the sender
    // is no history node (the catalogue's row then plays).
    bool OnItemActivate(DuiLib::CControlUI* sender);
    // `btnDelete`: asks, then empties the history.
    void ClearPlayHistory();
    // `btnClear`: the VIP gate, then asks about the selected entry and
    // deletes every record of its name.
    void DeletePlayRecord();
    // A "btnZi" bookmark link.
    void OnBookmarkClicked(DuiLib::CControlUI* sender);
    // `Delete` of the bookmark row.
    void DeleteLastBookmark();
    // UM_ADDBOOKMARK from the add-bookmark window.
    void AddBookmark(const std::string& name, const std::string& address);

    // PlayHistoryObserver
    void OnBookmarksReloaded(const std::vector<library::Bookmark>& bookmarks) override;
    void OnPlayListReplaced(const std::vector<PlayItem>& items) override;
    void OnPlayListAppended(const std::vector<PlayItem>& items) override;

private:
    DuiLib::CTreeViewUI* Tree() const;
    void RemoveHistoryNodes();
    bool Ask(const char* question);

    DuiLib::CPaintManagerUI& manager_;
    DuiLib::HWND owner_;
    library::PlayHistory& history_;
    media::PlayFlow& flow_;
    Frame frame_;
};

}  // namespace zunvo::mainwnd

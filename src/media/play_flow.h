#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/play_item.h"
#include "media/engine_interface.h"
#include "media/hash_road.h"
#include "media/play_resume.h"

namespace zunvo::library {
class PlayHistory;
}
namespace zunvo::platform {
class OwnedWorker;
}

namespace zunvo::media {

// The texts the play flow shows in place of the title while an item is being
// resolved or after it failed.
enum class PlayStatus {
    kTryOtherLink,     // "换一个磁力或许可以哦"
    kParsingTorrent,   // "正在解析种子..."
    kNetworkError,     // "网络错误"
    kResolveFailed,    // "服务器解析磁力错误"
    kResolvingMagnet,  // "正在解析磁力..."
    kTorrentFailed,    // "解析种子失败"
};
const char* StatusText(PlayStatus status);

// Texts of the address box and the time label.
inline constexpr const char* kAddressPlaceholder = "请输入磁力链接";
inline constexpr const char* kNowPlayingPrefix = "正在播放:";
inline constexpr const char* kZeroTime = "00:00:00/00:00:00";
inline constexpr const char* kMagnetPrefix = "magnet:?xt=urn:btih:";

// The player host as the play flow uses it.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    virtual bool HasEngine() = 0;
    // "Please download the engine" message box.
    virtual void ShowEngineMissingMessage() = 0;
    virtual void SetConfigText(std::int32_t id, const std::string& text) = 0;
    // Opens a local media file. When the engine accepts it the host reports
    // the open to the main window (UM_RESOLVED with the path), which hands it
    // to RecordResolved.
    virtual bool Open(const std::string& path) = 0;
    // Cookie, then the stream address: configuration 1105, 120, close, open.
    virtual EngineResult PlayStream(const std::string& cookie, const std::string& address) = 0;
    virtual std::string Title() = 0;
    virtual void SetTitle(const std::string& title) = 0;
};

// Hears the play flow on the UI thread and shows it.
class PlayFlowObserver {
public:
    virtual ~PlayFlowObserver() = default;
    // Nobody is logged in: the login window opens instead of playing.
    virtual void OnLoginRequired() = 0;
    // Timer 1, the one-second progress update: every start stops it before
    // the open and starts it again after.
    virtual void OnProgressTimer(bool running) = 0;
    // The address box text (editURL).
    virtual void OnAddressText(const std::string& text) = 0;
    // The title label (videoName): a title or a status text.
    virtual void OnVideoName(const std::string& text) = 0;
    // The time label back to "00:00:00/00:00:00".
    virtual void OnTimeReset() = 0;
    // The play page comes to the front (a handed-over link, a finished download).
    virtual void OnShowPlayPage() = 0;
};

// The main window's play flow: every way a user starts playback — a link
// typed into the address box, a link or path handed over by another
// instance, dropped files, a history entry, a local file from another window,
// a catalogue stream — what is shown while the item resolves and opens, and
// how played items land in the history.
//
// Torrents take the hash road (hash_road.h) on workers the flow owns: one per
// resolution, asked to stop when a newer start supersedes it and joined when
// the flow goes, so none outlives it. A superseded resolution reports nothing
// and records nothing. Results come back to the UI thread, where the flow
// records the listing and opens the stream. Everything else runs on the UI
// thread.
class PlayFlow {
public:
    enum class State {
        kIdle,
        kResolving,  // a torrent is on the hash road
        kFailed,     // the last start failed; its text is shown
        kOpening,    // handed to the engine
    };
    // How the address was submitted: the return key clears the
    // playing-from-playlist flag, the button leaves it.
    enum class Submit { kReturnKey, kButton };

    // `loggedIn` is the account gate: false means nobody is logged in.
    PlayFlow(PlaybackHost& host, library::PlayHistory& history, std::function<bool()> loggedIn);
    ~PlayFlow();
    PlayFlow(const PlayFlow&) = delete;
    PlayFlow& operator=(const PlayFlow&) = delete;

    void SetObserver(PlayFlowObserver* observer) { observer_ = observer; }
    void SetLoginGate(std::function<bool()> loggedIn) { loggedIn_ = std::move(loggedIn); }
    // The web service host of the hash road (default: the deployment's).
    void SetServiceHost(std::string host) { serviceHost_ = std::move(host); }
    // How the road fetches (default: HttpGet).
    void SetHttpGet(HttpGetFunction get) { httpGet_ = std::move(get); }

    // The address box's return key or its button.
    void SubmitAddress(const std::string& text, Submit how);
    // A magnet link, a bare info-hash or any other text goes to the service;
    // an existing local file (a path or a file:// URL) is opened instead.
    void PlayAddress(const std::string& text);
    // A link or path handed over by another instance or a web page.
    void PlayHandedOver(const std::string& text);
    // The program's own argument: played once the stored login has been
    // looked at (AccountKnown), so a link clicked while the client was
    // closed plays without asking for a login the client already has.
    void PlayWhenAccountKnown(const std::string& text);
    void AccountKnown();
    // Dropped files: the last one plays; nothing when one is a folder.
    void PlayDroppedFiles(const std::vector<std::string>& files);
    // A history node of the tree (node 0 is the header).
    void PlayHistoryItem(int treeIndex);
    // A local file from another window (a finished download).
    void PlayPath(const std::string& path);
    // A stream the catalogue resolved.
    void StartStreamPlayback(const std::string& title, const std::string& address,
                             const std::string& cookie);
    // A file chosen in the media dialog (the caller has passed the login
    // gate): the open with the timer stopped around it.
    bool OpenChosenFile(const std::string& path);

    // The player host's open: .torrent files (exact extension) take the hash
    // road, everything else goes to the engine as media.
    bool Open(const std::string& path);
    // Starts the hash road for `hash` and file `index` (-1: the service
    // chooses), superseding any resolution still running.
    void StartResolve(const std::string& hash, std::int32_t index);

    // What UM_RESOLVED carries: kind 0 a local file the host opened (text =
    // its path), kind 1 a listing reply. Shows the title and records the
    // item(s), unless the item was replayed from the history. Returns 0.
    int RecordResolved(const std::string& text, int kind);
    // A status message for the title label (UM_TRYOTHERLINK and the like).
    void ShowStatus(PlayStatus status);

    State CurrentState() const { return state_; }
    // Grows with every start of any road: work that began under an older
    // value has been superseded by a newer start.
    std::uint64_t Starts() const { return generation_; }
    bool IsPlayingFromPlaylist() const { return playingFromPlaylist_; }
    const std::string& PlaylistTitle() const { return playlistTitle_; }
    // Resolutions still running (superseded ones until they notice).
    int RunningResolutions() const;
    // Where played items were left off: the flow names each item as it
    // starts; whoever watches the player feeds it (see play_resume.h).
    PlayResume& Resume() { return *resume_; }

private:
    bool GateOpen();
    void Status(PlayStatus status);
    void Timer(bool running);
    void Address(const std::string& text);
    void VideoName(const std::string& text);
    // Starts a worker for the road; `torrentPath` set: hash the file first.
    void StartRoad(std::string hash, std::int32_t index, std::optional<std::string> torrentPath);
    void OnRoadFinished(const ResolveResult& result);
    // The resumable key of a resolved stream: its hash and file index (the
    // first listed file when the service chose).
    void BeginStreamResume(const std::string& hash, const ResolveResult& result);
    void ReapFinishedRoads();

    PlaybackHost& host_;
    library::PlayHistory& history_;
    std::function<bool()> loggedIn_;
    PlayFlowObserver* observer_ = nullptr;
    std::string serviceHost_;
    HttpGetFunction httpGet_;

    State state_ = State::kIdle;
    bool playingFromPlaylist_ = false;
    std::string playlistTitle_;
    std::optional<std::string> pendingHandOver_;
    bool accountKnown_ = false;

    // The newest resolution's number; reports of older ones are dropped.
    std::uint64_t generation_ = 0;
    std::vector<std::unique_ptr<platform::OwnedWorker>> roads_;
    // Receives the roads' results on the UI thread; gone with the flow.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<PlayResume> resume_;
};

// The hash in a typed address: the (up to) 40 characters after
// "magnet:?xt=urn:btih:" wherever it occurs, otherwise the whole text.
std::string HashFromAddress(const std::string& text);
// A local file named by handed-over text: an absolute path or a file:// URL
// (percent-decoded). nullopt for anything else (links, hashes, relative names).
std::optional<std::string> LocalPathFromText(const std::string& text);

}  // namespace zunvo::media

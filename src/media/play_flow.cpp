#include "media/play_flow.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "library/play_history.h"
#include "library/play_positions.h"
#include "media/my_player.h"
#include "media/torrent_info_hash.h"
#include "online/http_client.h"
#include "platform/deployment.h"
#include "platform/workers.h"

namespace zunvo::media {

namespace {
Q_LOGGING_CATEGORY(lcFlow, "zunvo.media.playflow")

constexpr std::size_t kHashLength = 40;
constexpr const char* kTorrentExtension = ".torrent";

std::string NowPlaying(const std::string& text) {
    return std::string(kNowPlayingPrefix) + text;
}
}  // namespace

const char* StatusText(PlayStatus status) {
    switch (status) {
        case PlayStatus::kTryOtherLink:
            return "换一个磁力或许可以哦";
        case PlayStatus::kParsingTorrent:
            return "正在解析种子...";
        case PlayStatus::kNetworkError:
            return "网络错误";
        case PlayStatus::kResolveFailed:
            return "服务器解析磁力错误";
        case PlayStatus::kResolvingMagnet:
            return "正在解析磁力...";
        case PlayStatus::kTorrentFailed:
            return "解析种子失败";
    }
    return "";
}

std::string HashFromAddress(const std::string& text) {
    const std::string prefix = kMagnetPrefix;
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) {
        return text;
    }
    return text.substr(at + prefix.size(), kHashLength);
}

std::optional<std::string> LocalPathFromText(const std::string& text) {
    if (text.rfind("file://", 0) == 0) {
        const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       QUrl::StrictMode);
        // Only files of this machine: no host, or "localhost".
        if (!url.isValid() || (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))) {
            return std::nullopt;
        }
        const std::string path = url.path(QUrl::FullyDecoded).toStdString();
        if (path.empty() || path.front() != '/') {
            return std::nullopt;
        }
        return path;
    }
    if (!text.empty() && text.front() == '/') {
        return text;
    }
    return std::nullopt;
}

PlayFlow::PlayFlow(PlaybackHost& host, library::PlayHistory& history,
                   std::function<bool()> loggedIn)
    : host_(host),
      history_(history),
      loggedIn_(std::move(loggedIn)),
      serviceHost_(platform::ServiceHost()),
      httpGet_([](const std::string& url, std::string& reply) { return HttpGet(url, reply); }),
      context_(std::make_unique<QObject>()),
      resume_(std::make_unique<PlayResume>(history)) {}

PlayFlow::~PlayFlow() {
    for (auto& road : roads_) {
        road->RequestStop();
    }
    // Each road aborts its transfer and is joined; then the context goes and
    // takes the results still on their way with it.
    roads_.clear();
    context_.reset();
}

bool PlayFlow::GateOpen() {
    if (loggedIn_ && loggedIn_()) {
        return true;
    }
    if (observer_ != nullptr) {
        observer_->OnLoginRequired();
    }
    return false;
}

void PlayFlow::Status(PlayStatus status) {
    VideoName(StatusText(status));
}

void PlayFlow::Timer(bool running) {
    if (observer_ != nullptr) {
        observer_->OnProgressTimer(running);
    }
}

void PlayFlow::Address(const std::string& text) {
    if (observer_ != nullptr) {
        observer_->OnAddressText(text);
    }
}

void PlayFlow::VideoName(const std::string& text) {
    if (observer_ != nullptr) {
        observer_->OnVideoName(text);
    }
}

void PlayFlow::SubmitAddress(const std::string& text, Submit how) {
    if (text.empty() || text == kAddressPlaceholder) {
        return;
    }
    if (how == Submit::kReturnKey) {
        playingFromPlaylist_ = false;
    }
    if (observer_ != nullptr) {
        observer_->OnTimeReset();
    }
    VideoName("");
    PlayAddress(text);
}

void PlayFlow::PlayAddress(const std::string& text) {
    if (!GateOpen()) {
        return;
    }
    Timer(false);
    // A file handed over by a file manager or a desktop entry is played, not
    // sent to the service as if it were a hash.
    if (const std::optional<std::string> local = LocalPathFromText(text)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*local, error)) {
            Address(NowPlaying(*local));
            Open(*local);
            Timer(true);
            return;
        }
    }
    Address(NowPlaying(text));
    StartResolve(HashFromAddress(text), -1);
    Timer(true);
}

void PlayFlow::PlayHandedOver(const std::string& text) {
    playingFromPlaylist_ = false;
    PlayAddress(text);
    if (observer_ != nullptr) {
        observer_->OnShowPlayPage();
    }
}

void PlayFlow::PlayWhenAccountKnown(const std::string& text) {
    if (accountKnown_) {
        PlayHandedOver(text);
    } else {
        pendingHandOver_ = text;
    }
}

void PlayFlow::AccountKnown() {
    accountKnown_ = true;
    if (pendingHandOver_) {
        const std::string text = std::move(*pendingHandOver_);
        pendingHandOver_.reset();
        PlayHandedOver(text);
    }
}

void PlayFlow::PlayDroppedFiles(const std::vector<std::string>& files) {
    if (!GateOpen() || files.empty()) {
        return;
    }
    // A folder among them, or a name that is no file at all, plays nothing.
    for (const std::string& file : files) {
        std::error_code error;
        const auto status = std::filesystem::status(file, error);
        if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
            return;
        }
    }
    const std::string path = files.back();
    Timer(false);
    playingFromPlaylist_ = false;
    Address(NowPlaying(path));
    Open(path);
    Timer(true);
}

void PlayFlow::PlayHistoryItem(int treeIndex) {
    const PlayItem* found = history_.Item(treeIndex - 1);
    if (found == nullptr) {
        return;
    }
    const PlayItem item = *found;
    playingFromPlaylist_ = true;
    Timer(false);
    if (item.play_mode != 0) {
        playlistTitle_ = item.name;
        StartResolve(item.hash, item.torrent_index);
    } else {
        Open(item.hash);
    }
    Address(NowPlaying(item.name));
    Timer(true);
}

void PlayFlow::PlayPath(const std::string& path) {
    if (observer_ != nullptr) {
        observer_->OnShowPlayPage();
    }
    Timer(false);
    playingFromPlaylist_ = false;
    Open(path);
    Timer(true);
}

void PlayFlow::StartStreamPlayback(const std::string& title, const std::string& address,
                                   const std::string& cookie) {
    Timer(false);
    // A resolution still running must not replace this stream later.
    ++generation_;
    for (auto& road : roads_) {
        road->RequestStop();
    }
    host_.SetTitle(title);
    Address(title);
    VideoName(title);
    // A catalogue stream has no lasting key: it is not resumed.
    resume_->Begin({});
    host_.PlayStream(cookie, address);
    state_ = State::kOpening;
    Timer(true);
}

bool PlayFlow::OpenChosenFile(const std::string& path) {
    Timer(false);
    playingFromPlaylist_ = false;
    const bool opened = Open(path);
    Timer(true);
    return opened;
}

bool PlayFlow::Open(const std::string& path) {
    if (!host_.HasEngine()) {
        host_.ShowEngineMissingMessage();
        return false;
    }
    host_.SetConfigText(kConfigLocalOpen, "1");
    if (ExtensionOf(path) == kTorrentExtension) {
        Status(PlayStatus::kParsingTorrent);
        StartRoad({}, -1, path);
        return true;
    }
    ++generation_;
    for (auto& road : roads_) {
        road->RequestStop();
    }
    resume_->Begin(library::PlayPositionTable::PathKey(path));
    const bool opened = host_.Open(path);
    state_ = opened ? State::kOpening : State::kIdle;
    return opened;
}

void PlayFlow::StartResolve(const std::string& hash, std::int32_t index) {
    if (!host_.HasEngine()) {
        host_.ShowEngineMissingMessage();
        return;
    }
    StartRoad(hash, index, std::nullopt);
}

void PlayFlow::ReapFinishedRoads() {
    std::erase_if(roads_, [](const auto& road) { return road->Finished(); });
}

int PlayFlow::RunningResolutions() const {
    int running = 0;
    for (const auto& road : roads_) {
        running += road->Finished() ? 0 : 1;
    }
    return running;
}

void PlayFlow::StartRoad(std::string hash, std::int32_t index,
                         std::optional<std::string> torrentPath) {
    ReapFinishedRoads();
    for (auto& road : roads_) {
        road->RequestStop();
    }
    const std::uint64_t generation = ++generation_;
    state_ = State::kResolving;
    QObject* context = context_.get();
    auto report = [this, context, generation](std::function<void(PlayFlow&)> step) {
        QMetaObject::invokeMethod(
            context,
            [this, generation, step = std::move(step)] {
                // A newer start superseded this road: it reports nothing.
                if (generation == generation_) {
                    step(*this);
                }
            },
            Qt::QueuedConnection);
    };
    roads_.push_back(std::make_unique<platform::OwnedWorker>(
        [report, hash = std::move(hash), index, torrentPath = std::move(torrentPath),
         host = serviceHost_, get = httpGet_]() mutable {
            if (torrentPath) {
                const std::optional<std::string> infoHash = TorrentInfoHash(*torrentPath);
                if (!infoHash) {
                    report([](PlayFlow& flow) {
                        flow.state_ = State::kFailed;
                        flow.Status(PlayStatus::kTorrentFailed);
                    });
                    return;
                }
                hash = *infoHash;
            }
            report([](PlayFlow& flow) { flow.Status(PlayStatus::kResolvingMagnet); });
            ResolveResult result;
            try {
                result = ResolveHash(host, hash, index, get,
                                     [] { return platform::ShutdownRequested(); });
            } catch (const std::exception& error) {
                // Whatever went wrong, the user is not left on "resolving".
                qCWarning(lcFlow) << "the hash road failed:" << error.what();
                result.outcome = ResolveOutcome::kTryOtherLink;
            }
            if (result.outcome == ResolveOutcome::kStopped) {
                return;
            }
            report([result = std::move(result), hash](PlayFlow& flow) {
                flow.BeginStreamResume(hash, result);
                flow.OnRoadFinished(result);
            });
        }));
}

void PlayFlow::OnRoadFinished(const ResolveResult& result) {
    switch (result.outcome) {
        case ResolveOutcome::kNetworkError:
            state_ = State::kFailed;
            Status(PlayStatus::kNetworkError);
            break;
        case ResolveOutcome::kResolveFailed:
            state_ = State::kFailed;
            Status(PlayStatus::kResolveFailed);
            break;
        case ResolveOutcome::kTryOtherLink:
            if (result.listing) {
                RecordResolved(*result.listing, 1);
            }
            state_ = State::kFailed;
            Status(PlayStatus::kTryOtherLink);
            break;
        case ResolveOutcome::kStream:
            host_.SetTitle(TitleFromStreamName(result.stream.name));
            if (result.listing) {
                RecordResolved(*result.listing, 1);
            }
            state_ = State::kOpening;
            if (host_.PlayStream(result.stream.cookie, result.stream.url) < 0) {
                qCWarning(lcFlow) << "the engine refused the stream" << result.stream.url.c_str();
            }
            break;
        case ResolveOutcome::kStopped:
            break;
    }
}

void PlayFlow::BeginStreamResume(const std::string& hash, const ResolveResult& result) {
    if (result.outcome != ResolveOutcome::kStream) {
        return;
    }
    std::int32_t index = result.index;
    if (index < 0 && result.listing) {
        const std::vector<PlayItem> listed = ListingItems(*result.listing);
        if (!listed.empty()) {
            index = listed.front().torrent_index;
        }
    }
    resume_->Begin(index < 0 ? std::string()
                             : library::PlayPositionTable::StreamKey(hash, index));
}

int PlayFlow::RecordResolved(const std::string& text, int kind) {
    if (playingFromPlaylist_) {
        VideoName(playlistTitle_);
        return 0;
    }
    const std::string title = host_.Title();
    VideoName(title);
    if (kind == 0) {
        history_.AddPlayItems({PlayItem{0, title, text, -1}});
        Address(NowPlaying(title));
    } else if (kind == 1) {
        history_.AddPlayItems(ListingItems(text));
    }
    return 0;
}

void PlayFlow::ShowStatus(PlayStatus status) {
    Status(status);
}

}  // namespace zunvo::media

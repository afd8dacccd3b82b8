#include "mpv_engine.h"

#include <dlfcn.h>

#include <QEvent>
#include <QLoggingCategory>
#include <QThread>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <filesystem>

#include "mpv_library.h"
#include "video_widgets.h"

namespace zunvo::player {

namespace {
Q_LOGGING_CATEGORY(lcEngine, "zunvo.player")

constexpr const char* kStreamProtocol = "zunvostream";

enum ObservedProperty : std::uint64_t {
    kPropDuration = 1,
    kPropTimePos,
    kPropPause,
    kPropPausedForCache,
    kPropCacheBufferingState,
    kPropTrackList,
};

enum ReplyKind : std::uint64_t {
    kReplyIgnored = 0,
    kReplyLoad = 1,
    kReplyDuration = 2,
    kReplySubtitle = 3,
};

std::uint64_t ReplyTag(ReplyKind kind, std::uint64_t serial) {
    return (serial << 8) | kind;
}
ReplyKind ReplyKindOf(std::uint64_t tag) {
    return static_cast<ReplyKind>(tag & 0xFF);
}
std::uint64_t ReplySerialOf(std::uint64_t tag) {
    return tag >> 8;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool ParseInt(const std::string& text, std::int64_t* value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// Runs `call` on the thread that owns `owner`, waiting for it when the caller
// is another thread (the hash road opens streams from its worker).
template <typename Call>
media::EngineResult OnOwnerThread(QObject* owner, Call call) {
    if (QThread::currentThread() == owner->thread()) {
        return call();
    }
    media::EngineResult result = media::kEngineFailed;
    QMetaObject::invokeMethod(
        owner, [&result, &call] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

const mpv_node* MapValue(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP) {
        return nullptr;
    }
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) == 0) {
            return &map.u.list->values[i];
        }
    }
    return nullptr;
}

// Extra core options "name=value;name=value" for side-by-side measurements.
void ApplyExtraOptions(mpv_handle* mpv) {
    QByteArray extra = qgetenv("ZUNVO_MPV_OPTIONS");
    for (const QByteArray& pair : extra.split(';')) {
        int equals = pair.indexOf('=');
        if (equals <= 0) {
            continue;
        }
        QByteArray name = pair.left(equals).trimmed();
        QByteArray value = pair.mid(equals + 1).trimmed();
        if (Mpv().set_option_string(mpv, name.constData(), value.constData()) < 0) {
            qCWarning(lcEngine) << "option not accepted:" << name << value;
        }
    }
}

void ConfigureCore(mpv_handle* mpv, bool headless, bool softwareVideo, std::int32_t volume) {
    auto set = [mpv](const char* name, const char* value) {
        Mpv().set_option_string(mpv, name, value);
    };
    set("config", "no");
    set("terminal", "no");
    set("idle", "yes");
    set("keep-open", "no");
    set("input-default-bindings", "no");
    set("input-vo-keyboard", "no");
    set("osc", "no");
    set("osd-level", "0");
    // No built-in scripts: the client draws its own controls, and a script
    // thread has nothing to do in an embedded engine.
    set("load-scripts", "no");
    set("load-osd-console", "no");
    set("load-stats-overlay", "no");
    set("load-auto-profiles", "no");
    set("ytdl", "no");
    set("sub-auto", "no");
    set("video-timing-offset", "0");
    if (headless) {
        set("vo", "null");
        set("ao", "null");
        set("hwdec", "no");
    } else {
        set("vo", "libmpv");
        // The software render path copies every frame into memory for the
        // widget, so a hardware decoder gains nothing there; probing for one
        // only delays the first frame.
        set("hwdec", softwareVideo ? "no" : "auto-safe");
    }
    set("volume", std::to_string(volume).c_str());
    ApplyExtraOptions(mpv);
}
}  // namespace

MpvEngine::MpvEngine(QWidget* host) : host_(host) {
    installed_ = MpvInstalled();
    if (host != nullptr && installed_) {
        BuildVideoWidget(host);
    }
}

bool MpvEngine::EnsureCoreStarted() {
    if (mpv_ != nullptr || coreMaker_.joinable()) {
        return true;
    }
    if (!installed_ || coreFailed_) {
        return false;
    }
    CoreSettings settings;
    settings.headless = host_ == nullptr;
    settings.softwareVideo = dynamic_cast<SwVideoWidget*>(video_.data()) != nullptr;
    settings.volume = volume_;
    coreMaker_ = std::thread([this, settings] {
        madeCore_ = MakeCore(settings, this);
        QMetaObject::invokeMethod(
            this, [this] { AdoptCore(); }, Qt::QueuedConnection);
    });
    return true;
}

// Runs on the core maker's thread: everything here is libmpv's own thread-safe
// API, and nothing of the engine is touched but the stream callback's address.
mpv_handle* MpvEngine::MakeCore(const CoreSettings& settings, MpvEngine* engine) {
    if (LoadMpv() == nullptr) {
        return nullptr;
    }
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* mpv = Mpv().create();
    if (mpv == nullptr) {
        qCWarning(lcEngine) << "libmpv could not be created";
        return nullptr;
    }
    ConfigureCore(mpv, settings.headless, settings.softwareVideo, settings.volume);
    if (Mpv().initialize(mpv) < 0) {
        qCWarning(lcEngine) << "libmpv could not be initialised";
        Mpv().terminate_destroy(mpv);
        return nullptr;
    }
    Mpv().observe_property(mpv, kPropDuration, "duration", MPV_FORMAT_DOUBLE);
    Mpv().observe_property(mpv, kPropTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    Mpv().observe_property(mpv, kPropPause, "pause", MPV_FORMAT_FLAG);
    Mpv().observe_property(mpv, kPropPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    Mpv().observe_property(mpv, kPropCacheBufferingState, "cache-buffering-state",
                           MPV_FORMAT_INT64);
    Mpv().observe_property(mpv, kPropTrackList, "track-list", MPV_FORMAT_NODE);
    Mpv().request_log_messages(mpv, "error");
    Mpv().stream_cb_add_ro(mpv, kStreamProtocol, engine, &MpvEngine::OpenStream);
    return mpv;
}

// Back on the UI thread: the render context belongs to the widget's thread,
// and the file opened while the core was made is loaded now.
void MpvEngine::AdoptCore() {
    if (coreMaker_.joinable()) {
        coreMaker_.join();
    }
    mpv_ = madeCore_.exchange(nullptr);
    if (mpv_ == nullptr) {
        coreFailed_ = true;
        if (pendingLoad_) {
            pendingLoad_.reset();
            FailLoad();
        }
        return;
    }
    Mpv().set_wakeup_callback(
        mpv_, [](void* self) { static_cast<MpvEngine*>(self)->QueueDrain(); }, this);
    if (video_ && videoSurface_ != nullptr) {
        videoSurface_->StartRendering(mpv_);  // a failure is logged by the widget
    }
    double volume = volume_;  // it may have changed while the core was made
    Mpv().set_property_async(mpv_, ReplyTag(kReplyIgnored, 0), "volume", MPV_FORMAT_DOUBLE,
                             &volume);
    if (pendingLoad_) {
        PendingLoad load = std::move(*pendingLoad_);
        pendingLoad_.reset();
        if (!LoadFile(load)) {
            FailLoad();
        }
    }
    QueueDrain();
}

bool MpvEngine::LoadFile(const PendingLoad& load) {
    int no = 0;
    Mpv().set_property_async(mpv_, ReplyTag(kReplyIgnored, 0), "pause", MPV_FORMAT_FLAG, &no);
    const char* command[] = {"loadfile", load.target.c_str(), "replace", load.options.c_str(),
                             nullptr};
    return Mpv().command_async(mpv_, ReplyTag(kReplyLoad, loadSerial_), command) >= 0;
}

void MpvEngine::FailLoad() {
    config_[media::kConfigEndReason] = media::kEndReasonMediaFailed;
    SetState(media::kEngineStateStopped);
}

MpvEngine::~MpvEngine() {
    sink_ = nullptr;
    if (host_) {
        host_->removeEventFilter(this);
    }
    // The render context goes with the widget, and must go before the core.
    std::unique_ptr<QWidget> video(video_.data());
    video.reset();
    if (streamStatus_) {
        streamStatus_->cancelled = true;  // a stream still connecting must not hold up the end
    }
    if (coreMaker_.joinable()) {
        coreMaker_.join();
    }
    if (mpv_handle* unadopted = madeCore_.exchange(nullptr)) {
        Mpv().terminate_destroy(unadopted);
    }
    if (mpv_ != nullptr) {
        Mpv().set_wakeup_callback(mpv_, nullptr, nullptr);
        Mpv().terminate_destroy(mpv_);
    }
}

void MpvEngine::BuildVideoWidget(QWidget* host) {
    MouseMessageSink mouse = [this](std::uint32_t message, std::uint32_t wParam,
                                    std::int32_t lParam) {
        Fire(media::kEventWindowMessage,
             {static_cast<std::int32_t>(message), static_cast<std::int32_t>(wParam), lParam});
    };
    QWidget* widget = nullptr;
    if (OpenGlRenderingAvailable()) {
        auto* gl = new GlVideoWidget(mouse, host);  // owned by the host
        videoSurface_ = gl;
        widget = gl;
        qCInfo(lcEngine) << "video through the OpenGL render API";
    } else {
        auto* sw = new SwVideoWidget(mouse, host);  // owned by the host
        videoSurface_ = sw;
        widget = sw;
        qCInfo(lcEngine) << "video through the software render API";
    }
    video_ = widget;
    widget->setGeometry(host->rect());
    widget->show();
    host->installEventFilter(this);
}

bool MpvEngine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize && video_) {
        video_->setGeometry(host_->rect());
    }
    return QObject::eventFilter(watched, event);
}

void MpvEngine::QueueDrain() {
    if (!drainQueued_.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { DrainEvents(); }, Qt::QueuedConnection);
    }
}

void MpvEngine::DrainEvents() {
    drainQueued_ = false;
    if (mpv_ == nullptr) {
        return;
    }
    for (;;) {
        mpv_event* event = Mpv().wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE) {
            break;
        }
        HandleEvent(*event);
    }
}

void MpvEngine::HandleEvent(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_COMMAND_REPLY: {
            std::uint64_t serial = ReplySerialOf(event.reply_userdata);
            if (ReplyKindOf(event.reply_userdata) == kReplyLoad && serial == loadSerial_) {
                const auto* result = static_cast<const mpv_event_command*>(event.data);
                if (event.error < 0) {
                    qCWarning(lcEngine) << "load refused:" << Mpv().error_string(event.error);
                    config_[media::kConfigEndReason] = media::kEndReasonMediaFailed;
                    SetState(media::kEngineStateStopped);
                    break;
                }
                const mpv_node* id = MapValue(result->result, "playlist_entry_id");
                if (id != nullptr && id->format == MPV_FORMAT_INT64) {
                    currentEntry_ = id->u.int64;
                } else {
                    awaitingStart_ = true;
                }
            } else if (ReplyKindOf(event.reply_userdata) == kReplySubtitle && event.error < 0) {
                qCWarning(lcEngine) << "subtitle not loaded:" << Mpv().error_string(event.error);
            }
            break;
        }
        case MPV_EVENT_START_FILE: {
            const auto* start = static_cast<const mpv_event_start_file*>(event.data);
            if (awaitingStart_) {
                awaitingStart_ = false;
                currentEntry_ = start->playlist_entry_id;
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            if (currentEntry_ >= 0 && state_ != media::kEngineStateStopped) {
                Mpv().get_property_async(mpv_, ReplyTag(kReplyDuration, loadSerial_), "duration",
                                         MPV_FORMAT_DOUBLE);
            }
            break;
        case MPV_EVENT_GET_PROPERTY_REPLY:
            if (ReplyKindOf(event.reply_userdata) == kReplyDuration &&
                ReplySerialOf(event.reply_userdata) == loadSerial_ &&
                state_ != media::kEngineStateStopped) {
                const auto* property = static_cast<const mpv_event_property*>(event.data);
                if (event.error >= 0 && property->format == MPV_FORMAT_DOUBLE) {
                    durationSeconds_ = *static_cast<double*>(property->data);
                }
                fileLoaded_ = true;
                Fire(media::kEventOpened, {});
                if (started_) {
                    SetState(paused_ ? media::kEngineStatePaused : media::kEngineStatePlaying);
                }
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            if (currentEntry_ >= 0 && state_ != media::kEngineStateStopped && !started_) {
                started_ = true;
                if (fileLoaded_) {
                    SetState(paused_ ? media::kEngineStatePaused : media::kEngineStatePlaying);
                }
            }
            break;
        case MPV_EVENT_END_FILE:
            HandleEndFile(event);
            break;
        case MPV_EVENT_PROPERTY_CHANGE:
            HandleProperty(event);
            break;
        case MPV_EVENT_LOG_MESSAGE:
            HandleLog(event);
            break;
        default:
            break;
    }
}

void MpvEngine::HandleEndFile(const mpv_event& event) {
    const auto* end = static_cast<const mpv_event_end_file*>(event.data);
    if (end->playlist_entry_id != currentEntry_ || awaitingStart_) {
        return;  // a file replaced or closed earlier
    }
    bool streamFailed = streamStatus_ && streamStatus_->failed;
    const char* reason = media::kEndReasonNone;
    switch (end->reason) {
        case MPV_END_FILE_REASON_EOF:
            reason = streamFailed ? media::kEndReasonStreamFailed : media::kEndReasonNormal;
            break;
        case MPV_END_FILE_REASON_ERROR:
            // Without a sound device libmpv plays the picture alone, and
            // still names the audio output's failure when the file ends.
            // A file that did play to its end has ended normally.
            if (end->error == MPV_ERROR_AO_INIT_FAILED && started_) {
                qCInfo(lcEngine) << "played to the end without sound";
                reason = streamFailed ? media::kEndReasonStreamFailed : media::kEndReasonNormal;
                break;
            }
            qCWarning(lcEngine) << "playback failed:" << Mpv().error_string(end->error);
            reason = streamFailed ? media::kEndReasonStreamFailed : media::kEndReasonMediaFailed;
            break;
        default:
            break;
    }
    config_[media::kConfigEndReason] = reason;
    currentEntry_ = -1;
    fileLoaded_ = false;
    started_ = false;
    SetState(media::kEngineStateStopped);
}

void MpvEngine::HandleProperty(const mpv_event& event) {
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    bool present = property->format != MPV_FORMAT_NONE && property->data != nullptr;
    switch (event.reply_userdata) {
        case kPropDuration:
            if (present && state_ != media::kEngineStateStopped) {
                durationSeconds_ = *static_cast<double*>(property->data);
            }
            break;
        case kPropTimePos:
            if (present && state_ != media::kEngineStateStopped) {
                positionSeconds_ = *static_cast<double*>(property->data);
            }
            break;
        case kPropPause:
            if (present) {
                paused_ = *static_cast<int*>(property->data) != 0;
                if (started_ && fileLoaded_ && state_ != media::kEngineStateStopped) {
                    SetState(paused_ ? media::kEngineStatePaused : media::kEngineStatePlaying);
                }
            }
            break;
        case kPropPausedForCache: {
            bool buffering = present && *static_cast<int*>(property->data) != 0;
            if (buffering_ && !buffering && state_ != media::kEngineStateStopped) {
                Fire(media::kEventBuffering, {std::int32_t{100}});
            }
            buffering_ = buffering;
            bufferPercent_ = -1;
            break;
        }
        case kPropCacheBufferingState:
            if (present && buffering_) {
                auto percent =
                    static_cast<std::int32_t>(*static_cast<std::int64_t*>(property->data));
                if (percent != bufferPercent_) {
                    bufferPercent_ = percent;
                    Fire(media::kEventBuffering, {percent});
                }
            }
            break;
        case kPropTrackList: {
            activeSubtitle_.clear();
            if (!present) {
                break;
            }
            const auto* list = static_cast<const mpv_node*>(property->data);
            if (list->format != MPV_FORMAT_NODE_ARRAY) {
                break;
            }
            for (int i = 0; i < list->u.list->num; ++i) {
                const mpv_node& track = list->u.list->values[i];
                const mpv_node* type = MapValue(track, "type");
                const mpv_node* selected = MapValue(track, "selected");
                const mpv_node* file = MapValue(track, "external-filename");
                if (type != nullptr && type->format == MPV_FORMAT_STRING &&
                    std::strcmp(type->u.string, "sub") == 0 && selected != nullptr &&
                    selected->format == MPV_FORMAT_FLAG && selected->u.flag && file != nullptr &&
                    file->format == MPV_FORMAT_STRING) {
                    activeSubtitle_ = file->u.string;
                }
            }
            break;
        }
        default:
            break;
    }
}

void MpvEngine::HandleLog(const mpv_event& event) {
    const auto* log = static_cast<const mpv_event_log_message*>(event.data);
    std::string_view text = log->text;
    constexpr std::string_view kMarker = "decoder for codec '";
    auto at = text.find(kMarker);
    if (at == std::string_view::npos) {
        return;
    }
    auto start = at + kMarker.size();
    auto end = text.find('\'', start);
    std::string codec(text.substr(start, end == std::string_view::npos ? 0 : end - start));
    if (codec.empty() || codec.find('/') != std::string::npos) {
        codec = "unknown";
    }
    Fire(media::kEventCodecMissing, {ModuleFolder() + "/codecs/" + codec});
}

void MpvEngine::SetState(std::int32_t state) {
    if (state == state_) {
        return;
    }
    std::int32_t old = state_;
    state_ = state;
    Fire(media::kEventStateChanged, {old, state});
}

void MpvEngine::Fire(std::int32_t id, std::vector<media::EngineEventArg> args) {
    // Always queued: a sink never runs inside an engine call of the host.
    QMetaObject::invokeMethod(
        this,
        [this, id, args = std::move(args)] {
            if (sink_ != nullptr) {
                sink_->Invoke(id, args);
            }
        },
        Qt::QueuedConnection);
}

std::string MpvEngine::ModuleFolder() const {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ApplyExtraOptions), &info) != 0 &&
        info.dli_fname != nullptr) {
        return std::filesystem::path(info.dli_fname).parent_path().string();
    }
    return ".";
}

media::EngineResult MpvEngine::Open(const std::string& address) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (!installed_) {
            return media::kEngineNotReady;
        }
        if (address.empty()) {
            return media::kEngineInvalidArgument;
        }
        std::string target = address;
        std::string streamOptions;
        std::shared_ptr<StreamStatus> status;
        if (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) {
            status = std::make_shared<StreamStatus>();
            std::lock_guard lock(streamMutex_);
            std::int64_t id = nextStreamId_++;
            streamRequests_.clear();
            streamRequests_[id] = StreamRequest{address, config_[media::kConfigStreamCookie],
                                                std::chrono::milliseconds(stallLimitMs_), status};
            target = std::string(kStreamProtocol) + "://" + std::to_string(id);
            streamOptions =
                "cache=yes,demuxer-max-bytes=" + std::to_string(media::kStreamReadAheadBytes) +
                ",demuxer-max-back-bytes=" + std::to_string(media::kStreamReadAheadBytes / 4);
        } else {
            std::error_code error;
            if (!std::filesystem::is_regular_file(address, error)) {
                qCWarning(lcEngine) << "no such file:" << address.c_str();
                return media::kEngineFileNotFound;
            }
        }
        if (!EnsureCoreStarted()) {
            return media::kEngineFailed;
        }
        if (streamStatus_) {
            streamStatus_->cancelled = true;
        }
        streamStatus_ = std::move(status);
        ++loadSerial_;
        currentEntry_ = -1;
        awaitingStart_ = false;
        fileLoaded_ = false;
        started_ = false;
        paused_ = false;
        buffering_ = false;
        durationSeconds_ = 0;
        positionSeconds_ = 0;
        activeSubtitle_.clear();
        config_[media::kConfigEndReason] = media::kEndReasonNone;
        PendingLoad load{std::move(target), std::move(streamOptions)};
        if (mpv_ == nullptr) {
            pendingLoad_ = std::move(load);  // loaded once the core is up
        } else if (!LoadFile(load)) {
            return media::kEngineFailed;
        }
        if (state_ == media::kEngineStateStopped) {
            SetState(media::kEngineStateOpening);
        }
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::Close() {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (!installed_) {
            return media::kEngineNotReady;
        }
        if (streamStatus_) {
            streamStatus_->cancelled = true;
        }
        pendingLoad_.reset();
        if (mpv_ != nullptr) {
            const char* command[] = {"stop", nullptr};
            Mpv().command_async(mpv_, ReplyTag(kReplyIgnored, 0), command);
        }
        ++loadSerial_;
        currentEntry_ = -1;
        awaitingStart_ = false;
        fileLoaded_ = false;
        started_ = false;
        durationSeconds_ = 0;
        positionSeconds_ = 0;
        activeSubtitle_.clear();
        if (state_ != media::kEngineStateStopped) {
            config_[media::kConfigEndReason] = media::kEndReasonNone;
            SetState(media::kEngineStateStopped);
        }
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::Play() {
    return SetPaused(false);
}

media::EngineResult MpvEngine::Pause() {
    return SetPaused(true);
}

media::EngineResult MpvEngine::SetPaused(bool pause) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (!installed_) {
            return media::kEngineNotReady;
        }
        if (state_ == media::kEngineStateStopped || mpv_ == nullptr) {
            return media::kEngineOk;
        }
        int flag = pause ? 1 : 0;
        Mpv().set_property_async(mpv_, ReplyTag(kReplyIgnored, 0), "pause", MPV_FORMAT_FLAG, &flag);
        paused_ = pause;
        if (started_ && fileLoaded_) {
            SetState(pause ? media::kEngineStatePaused : media::kEngineStatePlaying);
        }
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::PrepareEngine(std::int32_t) {
    return installed_ ? media::kEngineOk : media::kEngineNotReady;
}

media::EngineResult MpvEngine::GetState(std::int32_t* state) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (state == nullptr) {
            return media::kEngineInvalidArgument;
        }
        *state = state_;
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::GetDuration(std::int32_t* milliseconds) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (milliseconds == nullptr) {
            return media::kEngineInvalidArgument;
        }
        *milliseconds = static_cast<std::int32_t>(durationSeconds_ * 1000.0 + 0.5);
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::GetPosition(std::int32_t* milliseconds) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (milliseconds == nullptr) {
            return media::kEngineInvalidArgument;
        }
        *milliseconds = static_cast<std::int32_t>(positionSeconds_ * 1000.0 + 0.5);
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::SetPosition(std::int32_t milliseconds, std::int32_t* result) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (mpv_ == nullptr || !fileLoaded_) {
            return media::kEngineNotReady;
        }
        std::int32_t target = std::max(0, milliseconds);
        if (durationSeconds_ > 0) {
            target = std::min(target, static_cast<std::int32_t>(durationSeconds_ * 1000.0));
        }
        std::string seconds = std::to_string(target / 1000.0);
        const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
        if (Mpv().command_async(mpv_, ReplyTag(kReplyIgnored, 0), command) < 0) {
            return media::kEngineFailed;
        }
        positionSeconds_ = target / 1000.0;
        if (result != nullptr) {
            *result = target;
        }
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::SetVolume(std::int32_t volume, std::int32_t* result) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (!installed_) {
            return media::kEngineNotReady;
        }
        volume_ = std::clamp(volume, 0, 100);
        if (mpv_ != nullptr) {
            double value = volume_;
            Mpv().set_property_async(mpv_, ReplyTag(kReplyIgnored, 0), "volume", MPV_FORMAT_DOUBLE,
                                     &value);
        }  // otherwise the core starts with it
        if (result != nullptr) {
            *result = volume_;
        }
        return media::kEngineOk;
    });
}

std::string MpvEngine::ConfigValue(std::int32_t item) const {
    switch (item) {
        case media::kConfigBytesReceived:
            return std::to_string(streamStatus_ ? streamStatus_->bytesReceived.load() : 0);
        case media::kConfigCanTakeSubtitle:
            return fileLoaded_ && state_ != media::kEngineStateStopped ? "1" : "0";
        case media::kConfigSubtitleFile:
            return activeSubtitle_;
        case media::kConfigStallLimitMs:
            return std::to_string(stallLimitMs_);
        case media::kConfigEndReason: {
            auto found = config_.find(item);
            return found != config_.end() ? found->second : media::kEndReasonNone;
        }
        default: {
            auto found = config_.find(item);
            return found != config_.end() ? found->second : std::string();
        }
    }
}

media::EngineResult MpvEngine::GetConfig(std::int32_t item, std::string* value) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (value == nullptr) {
            return media::kEngineInvalidArgument;
        }
        *value = ConfigValue(item);
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::SetConfig(std::int32_t item, const std::string& value,
                                         std::int32_t* result) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        if (result != nullptr) {
            *result = 0;
        }
        switch (item) {
            case media::kConfigSubtitleFile: {
                if (mpv_ == nullptr || !fileLoaded_) {
                    return media::kEngineNotReady;
                }
                std::error_code error;
                if (!std::filesystem::is_regular_file(value, error)) {
                    return media::kEngineFileNotFound;
                }
                const char* command[] = {"sub-add", value.c_str(), "select", nullptr};
                if (Mpv().command_async(mpv_, ReplyTag(kReplySubtitle, loadSerial_), command) < 0) {
                    return media::kEngineFailed;
                }
                break;
            }
            case media::kConfigStallLimitMs: {
                std::int64_t limit = 0;
                if (!ParseInt(value, &limit) || limit <= 0 || limit > 3600000) {
                    return media::kEngineInvalidArgument;
                }
                stallLimitMs_ = limit;
                break;
            }
            case media::kConfigEndReason:
            case media::kConfigBytesReceived:
            case media::kConfigCanTakeSubtitle:
                return media::kEngineInvalidArgument;  // read-only
            default:
                config_[item] = value;
                break;
        }
        if (result != nullptr) {
            *result = 1;
        }
        return media::kEngineOk;
    });
}

media::EngineResult MpvEngine::Advise(media::IEngineEventSink* sink) {
    return OnOwnerThread(this, [&]() -> media::EngineResult {
        sink_ = sink;
        return media::kEngineOk;
    });
}

int MpvEngine::OpenStream(void* self, char* uri, mpv_stream_cb_info* info) {
    auto* engine = static_cast<MpvEngine*>(self);
    std::string text(uri);
    std::string prefix = std::string(kStreamProtocol) + "://";
    std::int64_t id = 0;
    if (text.rfind(prefix, 0) != 0 || !ParseInt(text.substr(prefix.size()), &id)) {
        return MPV_ERROR_LOADING_FAILED;
    }
    StreamRequest request;
    {
        std::lock_guard lock(engine->streamMutex_);
        auto found = engine->streamRequests_.find(id);
        if (found == engine->streamRequests_.end()) {
            return MPV_ERROR_LOADING_FAILED;
        }
        request = found->second;
    }
    auto stream = std::make_unique<HttpStream>(std::move(request));
    if (!stream->Open()) {
        return MPV_ERROR_LOADING_FAILED;
    }
    info->cookie = stream.release();  // handed to libmpv; close_fn takes it back
    info->read_fn = [](void* cookie, char* buffer, std::uint64_t size) -> std::int64_t {
        return static_cast<HttpStream*>(cookie)->Read(buffer, size);
    };
    info->seek_fn = [](void* cookie, std::int64_t offset) -> std::int64_t {
        std::int64_t result = static_cast<HttpStream*>(cookie)->Seek(offset);
        return result >= 0 ? result : static_cast<std::int64_t>(MPV_ERROR_GENERIC);
    };
    info->size_fn = [](void* cookie) -> std::int64_t {
        std::int64_t size = static_cast<HttpStream*>(cookie)->Size();
        return size >= 0 ? size : static_cast<std::int64_t>(MPV_ERROR_UNSUPPORTED);
    };
    info->close_fn = [](void* cookie) {
        std::unique_ptr<HttpStream> owned(static_cast<HttpStream*>(cookie));
    };
    info->cancel_fn = [](void* cookie) { static_cast<HttpStream*>(cookie)->Cancel(); };
    return 0;
}

}  // namespace zunvo::player

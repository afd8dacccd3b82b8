#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "http_stream.h"
#include "media/engine_interface.h"

struct mpv_handle;
struct mpv_event;
struct mpv_stream_cb_info;

namespace zunvo::player {

class VideoSurface;

// The playback engine on libmpv. Lives on the UI thread: libmpv's events are
// drained there (the wakeup callback queues the drain), every sink call is
// made there, and the values the getters return are kept from observed
// properties, so no call waits on the player core. libmpv is loaded and its
// core made on a thread of the engine's own at the first open: loading the
// library and starting the core takes hundreds of milliseconds the window
// must not freeze for. The file waits for the core and is loaded once it is
// up.
class MpvEngine : public QObject, public media::IPlayerEngine {
    Q_OBJECT
public:
    // With a host the video is drawn into a widget filling it; without one
    // the engine runs headless (no video or audio output).
    explicit MpvEngine(QWidget* host);
    ~MpvEngine() override;
    // Whether libmpv is there to play with; the core itself is made on the
    // first open.
    bool ready() const { return installed_; }

    media::EngineResult Open(const std::string& address) override;
    media::EngineResult Close() override;
    media::EngineResult Play() override;
    media::EngineResult Pause() override;
    media::EngineResult PrepareEngine(std::int32_t value) override;
    media::EngineResult GetState(std::int32_t* state) override;
    media::EngineResult GetDuration(std::int32_t* milliseconds) override;
    media::EngineResult GetPosition(std::int32_t* milliseconds) override;
    media::EngineResult SetPosition(std::int32_t milliseconds, std::int32_t* result) override;
    media::EngineResult SetVolume(std::int32_t volume, std::int32_t* result) override;
    media::EngineResult GetConfig(std::int32_t item, std::string* value) override;
    media::EngineResult SetConfig(std::int32_t item, const std::string& value,
                                  std::int32_t* result) override;
    media::EngineResult Advise(media::IEngineEventSink* sink) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CoreSettings {
        bool headless = false;
        bool softwareVideo = false;
        std::int32_t volume = 100;
    };
    struct PendingLoad {
        std::string target;
        std::string options;
    };

    // Starts making the core unless it is up or being made; false once
    // making it has failed.
    bool EnsureCoreStarted();
    static mpv_handle* MakeCore(const CoreSettings& settings, MpvEngine* engine);
    void AdoptCore();
    bool LoadFile(const PendingLoad& load);
    void FailLoad();
    void BuildVideoWidget(QWidget* host);
    void QueueDrain();
    void DrainEvents();
    void HandleEvent(const mpv_event& event);
    void HandleEndFile(const mpv_event& event);
    void HandleLog(const mpv_event& event);
    void HandleProperty(const mpv_event& event);
    // Play and Pause: sets mpv's pause flag and, once the file has started,
    // the state the client sees.
    media::EngineResult SetPaused(bool pause);
    void SetState(std::int32_t state);
    void Fire(std::int32_t id, std::vector<media::EngineEventArg> args);
    void OpenOnUiThread(const std::string& address);
    std::string ConfigValue(std::int32_t item) const;
    std::string ModuleFolder() const;

    // Stream opens through libcurl: mpv asks for "zunvostream://<id>".
    static int OpenStream(void* engine, char* uri, ::mpv_stream_cb_info* info);

    mpv_handle* mpv_ = nullptr;
    bool installed_ = false;
    bool coreFailed_ = false;  // a failed core is not tried again
    std::thread coreMaker_;
    std::atomic<mpv_handle*> madeCore_{nullptr};  // made, not yet adopted
    std::optional<PendingLoad> pendingLoad_;      // opened before the core was up
    std::int32_t volume_ = 100;
    QPointer<QWidget> host_;
    QPointer<QWidget> video_;
    VideoSurface* videoSurface_ = nullptr;  // video_ itself; valid while video_ is
    media::IEngineEventSink* sink_ = nullptr;
    std::atomic<bool> drainQueued_{false};

    std::int32_t state_ = media::kEngineStateStopped;
    double durationSeconds_ = 0;
    double positionSeconds_ = 0;
    bool fileLoaded_ = false;
    bool started_ = false;  // first frame of the current file is ready
    bool paused_ = false;
    bool buffering_ = false;
    std::int32_t bufferPercent_ = -1;
    std::uint64_t loadSerial_ = 0;    // the latest load; older replies are stale
    std::int64_t currentEntry_ = -1;  // playlist entry of the current load
    bool awaitingStart_ = false;      // entry not known until the file starts
    std::int64_t stallLimitMs_ = media::kDefaultStallLimitMs;
    std::string activeSubtitle_;
    std::map<std::int32_t, std::string> config_;

    // Shared with the demuxer thread that opens streams.
    mutable std::mutex streamMutex_;
    std::map<std::int64_t, StreamRequest> streamRequests_;
    std::int64_t nextStreamId_ = 1;
    std::shared_ptr<StreamStatus> streamStatus_;
};

}  // namespace zunvo::player

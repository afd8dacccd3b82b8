#include "app/media_session.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/screen_saver.h"

namespace zunvo::app {

Q_LOGGING_CATEGORY(lcMediaSession, "zunvo.app.mpris")

namespace {
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr const char* kInhibitReason = "正在播放视频";
}  // namespace

// org.mpris.MediaPlayer2: who we are. The client is raised and quit through
// its own window and tray, so neither is offered here.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit MprisRootAdaptor(MediaSession* session) : QDBusAbstractAdaptor(session) {}
    bool CanQuit() const { return false; }
    bool CanRaise() const { return false; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("zunvo影音"); }
    QString DesktopEntry() const { return QStringLiteral("zunvo"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("magnet")}; }
    QStringList SupportedMimeTypes() const { return {QStringLiteral("application/x-bittorrent")}; }

public slots:
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the transport, metadata and volume.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ Yes)
    Q_PROPERTY(bool CanSeek READ Yes)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    explicit MprisPlayerAdaptor(MediaSession* session)
        : QDBusAbstractAdaptor(session), session_(session) {}
    QString PlaybackStatus() const { return session_->StatusText(); }
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const { return session_->Metadata(); }
    double Volume() const { return session_->Volume(); }
    void SetVolume(double volume) { session_->SetVolume(volume); }
    qlonglong Position() const { return session_->PositionUs(); }
    bool No() const { return false; }
    bool Yes() const { return true; }

public slots:
    void Play() {
        session_->player()->Play();
        session_->Refresh();
    }
    void Pause() {
        session_->player()->Pause();
        session_->Refresh();
    }
    void PlayPause() {
        if (session_->player()->PlaybackStatus() == MediaSessionPlayer::Status::kPlaying) {
            Pause();
        } else {
            Play();
        }
    }
    void Stop() {
        session_->player()->Stop();
        session_->Refresh();
    }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong offset) { session_->SeekBy(offset); }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
        session_->SetPosition(trackId.path(), position);
    }
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong Position);

private:
    MediaSession* session_;
};

MediaSession::MediaSession(MediaSessionPlayer* player, QObject* parent)
    : QObject(parent), player_(player) {
    root_ = new MprisRootAdaptor(this);
    playerAdaptor_ = new MprisPlayerAdaptor(this);
    connect(this, &MediaSession::Seeked, playerAdaptor_, &MprisPlayerAdaptor::Seeked);
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &MediaSession::Refresh);
    poll_.start();
}

MediaSession::~MediaSession() {
    poll_.stop();
    Unpublish();
    if (status_ == MediaSessionPlayer::Status::kPlaying && playingChanged_) {
        playingChanged_(false);
    }
}

bool MediaSession::Publish(QDBusConnection bus) {
    Unpublish();
    if (!bus.isConnected()) {
        qCInfo(lcMediaSession) << "no session bus: media keys will not reach the player";
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMediaSession) << "could not export the media player object";
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        qCWarning(lcMediaSession) << "the media player name is taken:" << bus.lastError().message();
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    bus_ = std::make_unique<QDBusConnection>(bus);
    return true;
}

void MediaSession::Unpublish() {
    if (!bus_) {
        return;
    }
    bus_->unregisterService(QString::fromLatin1(kServiceName));
    bus_->unregisterObject(QString::fromLatin1(kObjectPath));
    bus_.reset();
}

void MediaSession::Refresh() {
    const auto status = player_->PlaybackStatus();
    const std::string title = player_->Title();
    const int duration =
        status == MediaSessionPlayer::Status::kStopped ? 0 : std::max(0, player_->DurationMs());
    QVariantMap changed;
    const bool wasPlaying = status_ == MediaSessionPlayer::Status::kPlaying;
    if (status != status_) {
        status_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), StatusText());
    }
    if (title != title_ || duration != durationMs_) {
        if (title != title_) {
            ++trackSerial_;
        }
        title_ = title;
        durationMs_ = duration;
        changed.insert(QStringLiteral("Metadata"), Metadata());
    }
    if (!changed.isEmpty()) {
        AnnouncePlayerProperties(changed);
    }
    const bool playing = status_ == MediaSessionPlayer::Status::kPlaying;
    if (playing != wasPlaying && playingChanged_) {
        playingChanged_(playing);
    }
}

QString MediaSession::StatusText() const {
    switch (status_) {
        case MediaSessionPlayer::Status::kPlaying:
            return QStringLiteral("Playing");
        case MediaSessionPlayer::Status::kPaused:
            return QStringLiteral("Paused");
        case MediaSessionPlayer::Status::kStopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MediaSession::TrackId() const {
    if (title_.empty() && status_ == MediaSessionPlayer::Status::kStopped) {
        return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    }
    return QStringLiteral("/org/zunvo/track/%1").arg(trackSerial_);
}

QVariantMap MediaSession::Metadata() const {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (!title_.empty()) {
        metadata.insert(QStringLiteral("xesam:title"), QString::fromStdString(title_));
    }
    if (durationMs_ > 0) {
        metadata.insert(QStringLiteral("mpris:length"),
                        QVariant::fromValue(static_cast<qlonglong>(durationMs_) * 1000));
    }
    return metadata;
}

qint64 MediaSession::PositionUs() const {
    if (status_ == MediaSessionPlayer::Status::kStopped) {
        return 0;
    }
    return static_cast<qint64>(std::max(0, player_->PositionMs())) * 1000;
}

void MediaSession::SetVolume(double volume) {
    const int percent = static_cast<int>(std::clamp(volume, 0.0, 1.0) * 100.0 + 0.5);
    if (percent == volume_) {
        return;
    }
    volume_ = percent;
    player_->SetVolume(percent);
    AnnouncePlayerProperties({{QStringLiteral("Volume"), Volume()}});
}

void MediaSession::SeekBy(qint64 offsetUs) {
    if (status_ == MediaSessionPlayer::Status::kStopped) {
        return;
    }
    const qint64 target = PositionUs() + offsetUs;
    // Past the end counts as "next track": with none, the player stops.
    if (durationMs_ > 0 && target > static_cast<qint64>(durationMs_) * 1000) {
        player_->Stop();
        Refresh();
        return;
    }
    const qint64 targetMs = std::max<qint64>(0, target / 1000);
    player_->SetPositionMs(static_cast<int>(targetMs));
    emit Seeked(targetMs * 1000);
}

void MediaSession::SetPosition(const QString& trackId, qint64 positionUs) {
    // A request for another track, or outside this one, is ignored.
    if (status_ == MediaSessionPlayer::Status::kStopped || trackId != TrackId() || positionUs < 0 ||
        (durationMs_ > 0 && positionUs > static_cast<qint64>(durationMs_) * 1000)) {
        return;
    }
    player_->SetPositionMs(static_cast<int>(positionUs / 1000));
    emit Seeked(positionUs);
}

void MediaSession::AnnouncePlayerProperties(const QVariantMap& changed) {
    if (!bus_) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus_->send(signal);
}

// The inhibitor lives on its own thread: its calls block for the session's
// answer (up to a second each).
struct PlaybackInhibition::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;
    bool held = false;
    bool busy = false;
    bool stop = false;
    std::thread thread;

    void Run() {
        platform::ScreenSaverInhibitor inhibitor;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stop || wanted != held; });
            if (wanted == held) {
                break;  // stopping with nothing left to do
            }
            const bool want = wanted;
            busy = true;
            lock.unlock();
            if (want) {
                inhibitor.Inhibit(kInhibitReason);
            } else {
                inhibitor.Release();
            }
            lock.lock();
            busy = false;
            held = want;
            // A failed inhibition is not retried until the next change.
            if (want && !inhibitor.IsInhibited() && wanted) {
                wanted = false;
                held = false;
            }
            changed.notify_all();
        }
    }
};

PlaybackInhibition::PlaybackInhibition() : worker_(std::make_unique<Worker>()) {
    worker_->thread = std::thread([w = worker_.get()] { w->Run(); });
}

PlaybackInhibition::~PlaybackInhibition() {
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->wanted = false;
        worker_->stop = true;
    }
    worker_->changed.notify_all();
    worker_->thread.join();
}

void PlaybackInhibition::SetPlaying(bool playing) {
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->wanted = playing;
    }
    worker_->changed.notify_all();
}

bool PlaybackInhibition::WaitIdle() {
    std::unique_lock<std::mutex> lock(worker_->mutex);
    worker_->changed.wait(lock,
                          [this] { return !worker_->busy && worker_->wanted == worker_->held; });
    return worker_->held;
}

}  // namespace zunvo::app

#include "media_session.moc"

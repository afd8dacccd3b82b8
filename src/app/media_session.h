#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The desktop's view of the player: MPRIS2 on the session bus (media keys,
// panel widgets) and the screen-saver inhibition while video plays. GUI-free:
// QtCore and QtDBus only.
namespace zunvo::app {

// The player as the desktop session drives it. Times in milliseconds,
// volume 0..100.
class MediaSessionPlayer {
public:
    enum class Status { kStopped, kPaused, kPlaying };

    virtual ~MediaSessionPlayer() = default;
    virtual Status PlaybackStatus() = 0;
    virtual int PositionMs() = 0;
    virtual int DurationMs() = 0;
    virtual std::string Title() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void SetPositionMs(int milliseconds) = 0;
    virtual void SetVolume(int volume) = 0;
};

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// Publishes the player as "org.mpris.MediaPlayer2.zunvo" at
// "/org/mpris/MediaPlayer2" and follows its state with a light poll on the
// UI thread, announcing changes through PropertiesChanged. Each change of
// playing/not playing is also handed to the inhibition callback.
class MediaSession : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.zunvo";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr int kPollMs = 250;

    // `player` outlives the session.
    explicit MediaSession(MediaSessionPlayer* player, QObject* parent = nullptr);
    ~MediaSession() override;

    // Registers the service on `bus` (the session bus by default). False when
    // there is no bus or the name is taken; the player works on without it.
    bool Publish(QDBusConnection bus = QDBusConnection::sessionBus());
    void Unpublish();

    // Called with true when playback starts and false when it pauses or
    // stops (and once with false when the session goes away while playing).
    void SetPlayingChanged(std::function<void(bool playing)> callback) {
        playingChanged_ = std::move(callback);
    }

    // Reads the player now (the poll does this on its own).
    void Refresh();

    // For the adaptors.
    MediaSessionPlayer* player() const { return player_; }
    QString StatusText() const;
    QVariantMap Metadata() const;
    qint64 PositionUs() const;
    double Volume() const { return volume_ / 100.0; }
    void SetVolume(double volume);
    void SeekBy(qint64 offsetUs);
    void SetPosition(const QString& trackId, qint64 positionUs);
    QString TrackId() const;

signals:
    void Seeked(qint64 positionUs);

private:
    void AnnouncePlayerProperties(const QVariantMap& changed);

    MediaSessionPlayer* player_;
    MprisRootAdaptor* root_ = nullptr;
    MprisPlayerAdaptor* playerAdaptor_ = nullptr;
    std::unique_ptr<QDBusConnection> bus_;
    QTimer poll_;
    std::function<void(bool)> playingChanged_;
    MediaSessionPlayer::Status status_ = MediaSessionPlayer::Status::kStopped;
    std::string title_;
    int durationMs_ = 0;
    int volume_ = 100;
    unsigned trackSerial_ = 0;
};

// The session bus service "org.freedesktop.ScreenSaver" held while playing,
// its calls made on a thread of its own so a slow or missing service never
// holds up the UI. Requests are applied in order; the last one wins.
class PlaybackInhibition {
public:
    PlaybackInhibition();
    // Releases a held inhibition and waits for that call to end.
    ~PlaybackInhibition();
    PlaybackInhibition(const PlaybackInhibition&) = delete;
    PlaybackInhibition& operator=(const PlaybackInhibition&) = delete;

    void SetPlaying(bool playing);
    // Waits for the requests made so far; true when the inhibition is held.
    bool WaitIdle();

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace zunvo::app

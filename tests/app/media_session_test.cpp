#include "app/media_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/test_env.h"

namespace zunvo::app {
namespace {

using namespace std::chrono_literals;

// A player that does what it is told, and records it.
class FakePlayer : public MediaSessionPlayer {
public:
    Status PlaybackStatus() override { return status; }
    int PositionMs() override { return position; }
    int DurationMs() override { return duration; }
    std::string Title() override { return title; }
    void Play() override {
        calls.push_back("play");
        status = Status::kPlaying;
    }
    void Pause() override {
        calls.push_back("pause");
        status = Status::kPaused;
    }
    void Stop() override {
        calls.push_back("stop");
        status = Status::kStopped;
        title.clear();
    }
    void SetPositionMs(int ms) override {
        calls.push_back("seek " + std::to_string(ms));
        position = ms;
    }
    void SetVolume(int volume) override { calls.push_back("volume " + std::to_string(volume)); }

    Status status = Status::kStopped;
    int position = 0;
    int duration = 0;
    std::string title;
    std::vector<std::string> calls;
};

// Collects PropertiesChanged signals of the player interface.
class ChangeListener : public QObject {
    Q_OBJECT

public:
    std::vector<QVariantMap> changes;

public slots:
    void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == "org.mpris.MediaPlayer2.Player") {
            changes.push_back(changed);
        }
    }
};

// A private session bus for the case, with the client's and a desktop
// widget's connections to it. Each case runs in its own process.
class MediaSessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        address_ = bus_.Address();
        ASSERT_FALSE(address_.isEmpty());
        session_ = QDBusConnection::connectToBus(address_, "player-side");
        widget_ = QDBusConnection::connectToBus(address_, "widget-side");
        ASSERT_TRUE(session_.isConnected());
        ASSERT_TRUE(widget_.isConnected());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("player-side");
        QDBusConnection::disconnectFromBus("widget-side");
    }

    // A call from the widget, answered by this thread's event loop.
    QDBusMessage Call(const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            MediaSession::kServiceName, MediaSession::kObjectPath, interface, method);
        call.setArguments(args);
        QDBusPendingCall pending = widget_.asyncCall(call, 5000);
        EXPECT_TRUE(test::PumpUntil([&] { return pending.isFinished(); }, 6s));
        return pending.reply();
    }
    QVariant Get(const QString& property) {
        const QDBusMessage reply = Call("org.freedesktop.DBus.Properties", "Get",
                                        {"org.mpris.MediaPlayer2.Player", property});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap Metadata() { return qdbus_cast<QVariantMap>(Get("Metadata")); }

    test::ScopedTestHome home_;
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    test::PrivateSessionBus bus_{home_.root()};
    QString address_;
    QDBusConnection session_{QString()};
    QDBusConnection widget_{QString()};
    FakePlayer player_;
};

TEST_F(MediaSessionBus, TransportAndStatusFromTheBus) {
    MediaSession session(&player_);
    ASSERT_TRUE(session.Publish(session_));
    ChangeListener listener;
    ASSERT_TRUE(widget_.connect(QString(), MediaSession::kObjectPath,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                                SLOT(OnChanged(QString, QVariantMap, QStringList))));

    EXPECT_EQ(Get("PlaybackStatus").toString(), "Stopped");
    EXPECT_EQ(Get("Position").toLongLong(), 0);

    // Media opens and plays from the window: the poll announces it.
    player_.title = "大闹天宫.mkv";
    player_.duration = 120000;
    player_.position = 3000;
    player_.status = MediaSessionPlayer::Status::kPlaying;
    ASSERT_TRUE(test::PumpUntil([&] { return !listener.changes.empty(); }, 3s));
    EXPECT_EQ(listener.changes.back().value("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Playing");
    const QVariantMap metadata = Metadata();
    EXPECT_EQ(metadata.value("xesam:title").toString(), "大闹天宫.mkv");
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 120000LL * 1000);
    EXPECT_EQ(Get("Position").toLongLong(), 3000LL * 1000);

    // Media keys.
    EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "PlayPause").type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Paused");
    Call("org.mpris.MediaPlayer2.Player", "PlayPause");
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Playing");

    // Seek: relative, clamped at the start; absolute only for this track.
    Call("org.mpris.MediaPlayer2.Player", "Seek", {QVariant::fromValue(qlonglong(10'000'000))});
    EXPECT_EQ(player_.position, 13000);
    Call("org.mpris.MediaPlayer2.Player", "Seek", {QVariant::fromValue(qlonglong(-60'000'000))});
    EXPECT_EQ(player_.position, 0);
    const auto track = metadata.value("mpris:trackid").value<QDBusObjectPath>();
    Call("org.mpris.MediaPlayer2.Player", "SetPosition",
         {QVariant::fromValue(track), QVariant::fromValue(qlonglong(42'000'000))});
    EXPECT_EQ(player_.position, 42000);
    Call("org.mpris.MediaPlayer2.Player", "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/zunvo/track/999")),
          QVariant::fromValue(qlonglong(7'000'000))});
    Call("org.mpris.MediaPlayer2.Player", "SetPosition",
         {QVariant::fromValue(track), QVariant::fromValue(qlonglong(500'000'000))});
    EXPECT_EQ(player_.position, 42000);

    // Volume is a writable property in 0..1, clamped.
    Call("org.freedesktop.DBus.Properties", "Set",
         {"org.mpris.MediaPlayer2.Player", "Volume", QVariant::fromValue(QDBusVariant(0.3))});
    EXPECT_DOUBLE_EQ(Get("Volume").toDouble(), 0.3);
    Call("org.freedesktop.DBus.Properties", "Set",
         {"org.mpris.MediaPlayer2.Player", "Volume", QVariant::fromValue(QDBusVariant(4.0))});
    EXPECT_DOUBLE_EQ(Get("Volume").toDouble(), 1.0);

    Call("org.mpris.MediaPlayer2.Player", "Stop");
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Stopped");
    EXPECT_EQ(Get("Position").toLongLong(), 0);
    EXPECT_FALSE(Metadata().contains("xesam:title"));

    EXPECT_EQ(player_.calls,
              (std::vector<std::string>{"pause", "play", "seek 13000", "seek 0", "seek 42000",
                                        "volume 30", "volume 100", "stop"}));

    // The desktop sees the player's identity too.
    const QDBusMessage identity =
        Call("org.freedesktop.DBus.Properties", "Get", {"org.mpris.MediaPlayer2", "Identity"});
    ASSERT_FALSE(identity.arguments().isEmpty());
    EXPECT_EQ(identity.arguments().first().value<QDBusVariant>().variant().toString(), "zunvo影音");
}

TEST_F(MediaSessionBus, TheNameIsGivenBackWhenTheSessionEnds) {
    {
        MediaSession first(&player_);
        ASSERT_TRUE(first.Publish(session_));
        MediaSession second(&player_);
        // One object path per connection: a second player is refused, not merged.
        EXPECT_FALSE(second.Publish(session_));
    }
    QDBusPendingCall has =
        widget_.interface()->asyncCall("NameHasOwner", QString(MediaSession::kServiceName));
    ASSERT_TRUE(test::PumpUntil([&] { return has.isFinished(); }, 5s));
    ASSERT_FALSE(has.reply().arguments().isEmpty());
    EXPECT_FALSE(has.reply().arguments().first().toBool());
}

TEST_F(MediaSessionBus, TheScreenSaverIsHeldOnlyWhilePlaying) {
    test::FakeScreenSaver service(address_, 5);
    ASSERT_TRUE(service.Registered());
    {
        PlaybackInhibition inhibition;
        MediaSession session(&player_);
        session.SetPlayingChanged([&](bool playing) { inhibition.SetPlaying(playing); });

        player_.title = "film";
        player_.status = MediaSessionPlayer::Status::kPlaying;
        session.Refresh();
        EXPECT_TRUE(inhibition.WaitIdle());
        player_.status = MediaSessionPlayer::Status::kPaused;  // pause releases
        session.Refresh();
        EXPECT_FALSE(inhibition.WaitIdle());
        player_.status = MediaSessionPlayer::Status::kPlaying;
        session.Refresh();
        session.Refresh();  // no second inhibition for the same playback
        EXPECT_TRUE(inhibition.WaitIdle());
        player_.status = MediaSessionPlayer::Status::kStopped;  // stop releases
        session.Refresh();
        EXPECT_FALSE(inhibition.WaitIdle());
        player_.status = MediaSessionPlayer::Status::kPlaying;
        session.Refresh();
        EXPECT_TRUE(inhibition.WaitIdle());
    }  // quitting while playing releases
    EXPECT_EQ(service.calls(),
              (std::vector<std::string>{"Inhibit zunvo影音 正在播放视频", "UnInhibit 5",
                                        "Inhibit zunvo影音 正在播放视频", "UnInhibit 5",
                                        "Inhibit zunvo影音 正在播放视频", "UnInhibit 5"}));

}

TEST_F(MediaSessionBus, WithoutAScreenSaverServicePlaybackGoesOn) {
    PlaybackInhibition inhibition;
    const auto start = std::chrono::steady_clock::now();
    inhibition.SetPlaying(true);  // returns at once, whatever the bus does
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_FALSE(inhibition.WaitIdle());
}

}  // namespace
}  // namespace zunvo::app

#include "media_session_test.moc"

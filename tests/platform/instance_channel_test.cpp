/*
 * Tests the single-instance channel across processes. An InstanceChannel listens under a class
 * name on a socket in the runtime folder and delivers each request to a registered window as a
 * message, while FindWindow, PostShowMain, SendCopyData and SendClose reach it from another
 * process. The fixture starts a peer program that either listens or sends, passes bytes to it as
 * hex on its command line and reads its standard output. The listener is served by Qt events on
 * this thread, so a sender waiting for an answer must run on another thread or in the peer.
 */
#include "platform/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hex_bytes.h"
#include "platform/client_messages.h"
#include "platform/messages.h"
#include "support/test_env.h"

namespace zunvo::platform {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;
const char kClass[] = "zazaderazud";

// One delivered message; dwData, count and bytes come from the copy-data record and stay empty for
// other messages.
struct Arrival {
    UINT message;
    std::uintptr_t dwData = 0;
    std::uint32_t count = 0;
    std::string bytes;
};

// A window that keeps a copy of what each message carried (the record is
// valid only during the send).
class MainWindowFake : public MessageTarget {
public:
    MainWindowFake() : handle_(RegisterWindow(this)) {}
    ~MainWindowFake() override { UnregisterWindow(handle_); }
    // Answers 77 to everything; the peer's send mode prints this as its RESULT line.
    LRESULT HandleMessage(UINT message, WPARAM, LPARAM lParam) override {
        Arrival arrival{message, 0, 0, {}};
        if (message == WM_COPYDATA) {
            const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            arrival.dwData = record->dwData;
            arrival.count = record->cbData;
            arrival.bytes.assign(static_cast<const char*>(record->lpData), record->cbData);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        arrivals_.push_back(arrival);
        return 77;
    }
    HWND handle() const { return handle_; }
    std::vector<Arrival> arrivals() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    HWND handle_;
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
};

class InstanceChannelTest : public ::testing::Test {
protected:
    // Runs a sender on another thread while this thread serves the channel.
    template <typename Result>
    Result WhileServing(std::function<Result()> send) {
        // A sender waits for the listener's answer, and the listener is served only while events
        // run on this thread. So the send goes to another thread while this one pumps for up to 15
        // seconds, and get() then returns its result or rethrows.
        auto task = std::async(std::launch::async, std::move(send));
        PumpUntil([&] { return task.wait_for(0ms) == std::future_status::ready; }, 15s);
        return task.get();
    }

    // Starts the peer; for "listen" waits until it answers.
    std::unique_ptr<QProcess> StartPeer(const QStringList& arguments) {
        auto peer = std::make_unique<QProcess>();
        peer->start(ZUNVO_INSTANCE_PEER, arguments);
        EXPECT_TRUE(peer->waitForStarted(5000));
        // Only a listening peer prints READY; the wait also ends if the peer exits first, as after
        // BUSY, leaving that text in output_.
        if (arguments.value(0) == "listen") {
            const bool ready = PumpUntil(
                [&] {
                    peer->waitForReadyRead(10);
                    output_ += peer->readAllStandardOutput().toStdString();
                    return output_.find("READY") != std::string::npos ||
                           peer->state() == QProcess::NotRunning;
                },
                10s);
            EXPECT_TRUE(ready);
        }
        return peer;
    }

    // Serves the channel until the peer ends; its exit code.
    int ServeUntilFinished(QProcess& peer) {
        EXPECT_TRUE(PumpUntil([&] { return peer.state() == QProcess::NotRunning; }, 15s));
        output_ += peer.readAllStandardOutput().toStdString();
        return peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1;
    }

    // Declared first, so the test home and its runtime folder outlast the application and every
    // channel.
    test::ScopedTestHome home_;
    // QCoreApplication keeps argc and argv, so they are members declared before app_.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    std::string output_;
};

TEST_F(InstanceChannelTest, ASecondProcessFindsUsAndHandsOverBytesIntact) {
    // Byte i is i*31 mod 256, e.g. byte 9 is 279 - 256 = 23; as 31 is odd every value appears, so
    // a dropped or moved byte changes the content.
    std::string big(60000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 31 % 256);
    }
    // Text with a final NUL and UTF-8, raw NUL and 0xff bytes, and a large buffer, each carried to
    // the peer as hex.
    const std::string payloads[] = {
        std::string("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=影音 测试") +
            '\0',
        std::string("/home/用户/电影/第一集.torrent") + '\0',
        std::string("a\0b\xff\xfe", 5),
        big,
    };
    MainWindowFake window;
    InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(kClass, window.handle()));
    std::size_t seen = 0;
    for (const auto& payload : payloads) {
        output_.clear();
        auto peer = StartPeer({"send", kClass, QString::fromStdString(test::ToHex(payload))});
        ASSERT_EQ(ServeUntilFinished(*peer), 0) << output_;
        EXPECT_NE(output_.find("RESULT 77"), std::string::npos) << output_;
        // Each peer posts a show request and then sends the data, so a round ends with two new
        // arrivals after seen, which skips the arrivals of earlier rounds.
        ASSERT_TRUE(PumpUntil([&] { return window.arrivals().size() >= seen + 2; }, 5s));
        const auto arrivals = window.arrivals();
        const Arrival* copy = nullptr;
        int shows = 0;
        for (std::size_t i = seen; i < arrivals.size(); ++i) {
            shows += arrivals[i].message == UM_SHOWMAIN;
            if (arrivals[i].message == WM_COPYDATA) {
                copy = &arrivals[i];
            }
        }
        seen = arrivals.size();
        EXPECT_EQ(shows, 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->dwData, 0u);
        EXPECT_EQ(copy->count, payload.size());
        EXPECT_EQ(copy->bytes, payload);
    }
}

TEST_F(InstanceChannelTest, WeFindARunningPeerAndItGetsCopyDataAndClose) {
    // Roles swap here: the peer listens and this process sends, so the peer's answer 4321 and its
    // printed lines show what crossed the socket.
    auto peer = StartPeer({"listen", kClass});
    ASSERT_NE(output_.find("READY"), std::string::npos) << output_;
    EXPECT_TRUE(FindWindow(kClass));
    EXPECT_TRUE(PostShowMain(kClass));
    const std::string argument = std::string("magnet:?xt=urn:btih:影音") + '\0';
    LRESULT result = 0;
    ASSERT_TRUE(SendCopyData(kClass, 0, argument.data(),
                             static_cast<std::uint32_t>(argument.size()), &result));
    EXPECT_EQ(result, 4321);
    EXPECT_TRUE(SendClose(kClass));
    // The peer quits its loop on close, exits 0 and then no longer answers FindWindow.
    EXPECT_EQ(ServeUntilFinished(*peer), 0);
    EXPECT_NE(output_.find("SHOWMAIN"), std::string::npos) << output_;
    EXPECT_NE(output_.find("COPYDATA 0 " + std::to_string(argument.size()) + " " +
                           test::ToHex(argument) + "\n"),
              std::string::npos)
        << output_;
    EXPECT_NE(output_.find("CLOSE"), std::string::npos) << output_;
    EXPECT_FALSE(FindWindow(kClass)) << "the ended instance still answers";
}

TEST_F(InstanceChannelTest, AHungReceiverReleasesTheSenderAfterFiveSeconds) {
    // With hang the peer sleeps 30 seconds in its copy-data handler; the send must give up after
    // about five seconds, here between 4.9 and 7, while the peer stays findable.
    auto peer = StartPeer({"listen", kClass, "hang"});
    ASSERT_NE(output_.find("READY"), std::string::npos) << output_;
    const std::string argument = std::string("x") + '\0';
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendCopyData(kClass, 0, argument.data(), 2));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 7s);
    EXPECT_TRUE(FindWindow(kClass)) << "a hung instance is still there";
    peer->kill();
    peer->waitForFinished(5000);
}

TEST_F(InstanceChannelTest, ASocketLeftByADeadInstanceIsTakenOver) {
    auto peer = StartPeer({"listen", kClass});
    ASSERT_NE(output_.find("READY"), std::string::npos) << output_;
    peer->kill();  // SIGKILL: the socket file stays behind
    peer->waitForFinished(5000);
    // The socket file remains, yet with nothing behind it senders fail in under a second, and a
    // new Listen takes over the path.
    ASSERT_TRUE(std::filesystem::exists(InstanceSocketPath(kClass)));
    EXPECT_FALSE(FindWindow(kClass));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PostShowMain(kClass));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a dead socket must fail fast";

    MainWindowFake window;
    InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(kClass, window.handle()));
    EXPECT_TRUE(WhileServing<bool>([] { return PostShowMain(kClass); }));
}

TEST_F(InstanceChannelTest, ASecondListenerIsRefusedAndTheFirstKeepsTheName) {
    MainWindowFake window;
    InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(kClass, window.handle()));
    InstanceChannel again;
    // The name stays with the first listener: a second Listen fails even in the same process, the
    // peer prints BUSY and exits 3, and posts still arrive.
    EXPECT_FALSE(again.Listen(kClass, window.handle()));
    auto peer = StartPeer({"listen", kClass});
    EXPECT_EQ(ServeUntilFinished(*peer), 3);
    EXPECT_NE(output_.find("BUSY"), std::string::npos) << output_;
    EXPECT_TRUE(WhileServing<bool>([] { return PostShowMain(kClass); }));
    EXPECT_TRUE(channel.IsListening());
}

TEST_F(InstanceChannelTest, WithoutAnInstanceEverySenderFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FindWindow(kClass));
    EXPECT_FALSE(PostShowMain(kClass));
    EXPECT_FALSE(SendCopyData(kClass, 0, "a", 2));
    EXPECT_FALSE(SendClose(kClass));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(InstanceChannelTest, TheSocketLivesInTheRuntimeFolderWhileListening) {
    // The socket path is the runtime folder plus the class name and .sock; Close removes the file.
    EXPECT_EQ(InstanceSocketPath(kClass), (home_.runtimeDir() / "zazaderazud.sock").string());
    MainWindowFake window;
    InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(kClass, window.handle()));
    EXPECT_TRUE(std::filesystem::is_socket(InstanceSocketPath(kClass)));
    channel.Close();
    EXPECT_FALSE(std::filesystem::exists(InstanceSocketPath(kClass)));
    EXPECT_FALSE(FindWindow(kClass));
}

TEST_F(InstanceChannelTest, CloseIsSentAndTheSenderWaitsForTheHandler) {
    MainWindowFake window;
    InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(kClass, window.handle()));
    // SendClose returns only after the handler ran, so WM_CLOSE is already recorded when the
    // sending thread ends.
    EXPECT_TRUE(WhileServing<bool>([] { return SendClose(kClass); }));
    const auto arrivals = window.arrivals();
    ASSERT_EQ(arrivals.size(), 1u) << "handled before the sender went on";
    EXPECT_EQ(arrivals[0].message, WM_CLOSE);
}

// Raw bytes written straight to the socket.
void WriteRaw(const std::string& path, const std::string& bytes) {
    // Non-blocking: the server runs on this very thread.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // strncpy stops one byte short of sun_path, whose last byte stays zero from the initialiser,
    // so the path stays terminated.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // MSG_NOSIGNAL keeps a server that has already closed from raising SIGPIPE here; on this
        // non-blocking socket a 1 MiB request may go out only in part, which still makes a
        // malformed stream.
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    close(fd);
}

TEST_F(InstanceChannelTest, MalformedRequestsAreRefusedWithoutHarm) {
    MainWindowFake window;
    InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(kClass, window.handle()));
    // A 24-byte header with a four-byte tag at 0, the kind at 4 and the data length at 16, and all
    // else zero.
    auto header = [](const char* magic, std::uint32_t kind, std::uint32_t count) {
        std::string bytes(24, '\0');
        std::memcpy(bytes.data(), magic, 4);
        std::memcpy(bytes.data() + 4, &kind, 4);
        std::memcpy(bytes.data() + 16, &count, 4);
        return bytes;
    };
    // Empty, text, wrong tag, unknown kind, the largest 32-bit length, a length promising more
    // bytes than are sent, bytes after a complete request, and 1 MiB of 0xff.
    const std::string requests[] = {
        "",
        "garbage that is not a request at all",
        header("XXXX", 2, 0),
        header("ZVIC", 99, 0),
        header("ZVIC", 2, 0xFFFFFFFF),
        header("ZVIC", 2, 100) + "short",
        header("ZVIC", 1, 0) + "trailing bytes",
        std::string(1 << 20, '\xff'),
    };
    for (const auto& request : requests) {
        WriteRaw(InstanceSocketPath(kClass), request);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    PumpFor(200ms);
    // None of these may reach the window, and the channel must still serve a valid post
    // afterwards.
    EXPECT_TRUE(window.arrivals().empty());
    EXPECT_TRUE(WhileServing<bool>([] { return PostShowMain(kClass); }));
    EXPECT_TRUE(PumpUntil([&] { return window.arrivals().size() == 1; }, 2s));
}

}  // namespace
}  // namespace zunvo::platform

/*
 * Carries single-instance requests over a Unix-domain socket named after a window class. A sender
 * opens a short connection bound by one deadline, writes one encoded request and reads an 8-byte
 * answer. A running instance's Qt local server gathers each connection's bytes, parses them, and
 * turns them into posted or sent window messages on its target window. InstanceSocketPath ties
 * both sides to the same file in the runtime folder. InstanceChannel::Listen holds a file lock
 * while it probes for a live listener and removes a stale socket file. A quit request is answered
 * with the process id before the quit handler is queued.
 */
#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/client_messages.h"
#include "platform/instance_request.h"
#include "platform/paths.h"

namespace zunvo::platform {

Q_LOGGING_CATEGORY(lcInstance, "zunvo.platform.instance")

namespace {

using Clock = std::chrono::steady_clock;

// How long the receiver keeps a connection that has not finished its request.
constexpr std::chrono::milliseconds kIdleLimit{30000};

// XDG_RUNTIME_DIR is used only when it is an absolute path. The /tmp folder is accepted only when
// lstat (which does not follow links) shows a directory owned by this user. chmod then narrows its
// mode in case it already existed with wider permissions. mkdir's result is ignored because the
// lstat check decides.
std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        return runtime;
    }
    // Without a runtime folder: a private one of ours under /tmp, unless
    // someone else made that path first; then one in the home folder.
    const std::string folder = "/tmp/zunvo-runtime-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()) {
        chmod(folder.c_str(), 0700);
        return folder;
    }
    const char* home = std::getenv("HOME");
    // With HOME unset or relative the prefix is empty, giving "/.zunvo-runtime".
    const std::string fallback =
        std::string(home && home[0] == '/' ? home : "") + "/.zunvo-runtime";
    mkdir(fallback.c_str(), 0700);
    return fallback;
}

// Keeps the class name a single path component; for example "Main/Win" becomes "Main_Win". NUL is
// replaced as well, since it would cut the path short in the C-string calls.
std::string SafeName(const std::string& className) {
    std::string name = className;
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    return name;
}

// A blocking-style client socket with one deadline for the whole exchange.
class Connection {
public:
    // The deadline is absolute and fixed once, so connect retries, every write and every read all
    // draw on the same budget.
    explicit Connection(Clock::time_point deadline) : deadline_(deadline) {}
    ~Connection() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The path plus its terminating zero must fit in sun_path, since memcpy copies size()+1 bytes.
    // Any error other than EAGAIN, such as a missing file or no listener, fails at once, and
    // Exchange reports that as kNoInstance.
    bool Connect(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) {
            qCWarning(lcInstance) << "socket path too long:" << path.c_str();
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        for (;;) {
            // Non-blocking, so connect never hangs; all waiting goes through Wait's poll with the
            // time left.
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd_ < 0) {
                return false;
            }
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                return true;
            }
            const int error = errno;
            close(fd_);
            fd_ = -1;
            // A full backlog is a busy instance: try again until the deadline.
            if (error != EAGAIN || Clock::now() >= deadline_) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // send may take only part of the data, so this loops, waiting for writability within the
    // deadline each round. MSG_NOSIGNAL turns a closed peer into an error return instead of a
    // SIGPIPE.
    bool WriteAll(const char* data, std::size_t size) {
        while (size > 0) {
            if (!Wait(POLLOUT)) {
                return false;
            }
            const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Reads exactly `size` bytes. `ended` tells apart a peer that closed the
    // connection from one that did not answer in time.
    bool ReadExact(char* data, std::size_t size, bool* ended) {
        *ended = false;
        while (size > 0) {
            if (!Wait(POLLIN)) {
                return false;
            }
            const ssize_t got = recv(fd_, data, size, 0);
            // Any error other than EAGAIN or EINTR, such as a reset, counts as ended, just like an
            // orderly close (0 bytes). ended stays false only when Wait gives up at the deadline.
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                *ended = true;
                return false;
            }
            if (got == 0) {
                *ended = true;
                return false;
            }
            data += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    // Polls with the milliseconds left, recomputed after each EINTR. duration_cast truncates, so
    // 0.9 ms left becomes 0 and counts as expired.
    bool Wait(short events) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd entry{fd_, events, 0};
            const int ready = poll(&entry, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return true;  // errors and hang-ups show in the following call
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    Clock::time_point deadline_;
    // -1 means no socket is open; the destructor closes only a real descriptor.
    int fd_ = -1;
};

// kEnded means the peer closed before its answer arrived, which SendClose accepts as success.
enum class Outcome { kNoInstance, kAnswered, kEnded, kTimedOut };

// Encodes the request, connects, writes it, then reads the 8-byte answer. The limit starts
// counting when the Connection is built, after encoding.
Outcome Exchange(const std::string& className, InstanceRequestKind kind, std::uintptr_t dwData,
                 const void* data, std::uint32_t count, std::chrono::milliseconds limit,
                 LRESULT* result) {
    // A null buffer with a non-zero count, or a payload too big to encode (empty request), ends
    // here without connecting.
    if (count > 0 && data == nullptr) {
        return Outcome::kTimedOut;
    }
    const std::string request = EncodeInstanceRequest(
        kind, dwData, std::string_view(static_cast<const char*>(data), count));
    if (request.empty()) {
        return Outcome::kTimedOut;
    }
    Connection connection(Clock::now() + limit);
    if (!connection.Connect(InstanceSocketPath(className))) {
        return Outcome::kNoInstance;
    }
    if (!connection.WriteAll(request.data(), request.size())) {
        return Outcome::kTimedOut;
    }
    // The answer is read raw in host byte order, matching the int64 the receiver writes.
    std::int64_t answer = 0;
    bool ended = false;
    if (!connection.ReadExact(reinterpret_cast<char*>(&answer), sizeof answer, &ended)) {
        return ended ? Outcome::kEnded : Outcome::kTimedOut;
    }
    // result may be null; SendClose passes nullptr.
    if (result) {
        *result = static_cast<LRESULT>(answer);
    }
    return Outcome::kAnswered;
}

// Holds an exclusive lock on a file beside the socket while an instance
// checks for a live one and takes the name, so two starting at once never
// both win.
class NameLock {
public:
    // O_CREAT leaves the lock file in place between runs. flock blocks until any other process
    // holding it in Listen lets go. If open fails, no lock is taken and the constructor returns
    // unlocked.
    explicit NameLock(const std::string& path)
        : fd_(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) {
            flock(fd_, LOCK_EX);
        }
    }
    // Runs when InstanceChannel::Listen returns, after the new server is listening or has failed.
    ~NameLock() {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

private:
    int fd_;
};

}  // namespace

// For example, class "Main/Win" with XDG_RUNTIME_DIR=/run/user/1000 gives
// /run/user/1000/Main_Win.sock. RuntimeFolder runs on every call, so the /tmp fallback may be
// created here.
std::string InstanceSocketPath(const std::string& className) {
    return RuntimeFolder() + "/" + SafeName(className) + ".sock";
}

class InstanceChannel::Server {
public:
    Server(HWND target, std::function<void()> onQuit)
        : target_(target), onQuit_(std::move(onQuit)) {}

    bool Listen(const std::string& path) {
        // Each signal can cover several queued connections, so all pending ones are drained.
        QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                Accept(socket);
            }
        });
        // The name may be taken: by a live instance, or by a socket file left
        // behind by one that died, which is removed. (The runtime folder is
        // private to the user, so the socket needs no access options; with
        // them the toolkit would rename its socket over a live one.)
        struct stat info {};
        // Anything that accepts a connection within 500 ms counts as a live owner and makes Listen
        // fail. Otherwise the file is treated as stale.
        if (lstat(path.c_str(), &info) == 0) {
            Connection probe(Clock::now() + std::chrono::milliseconds(500));
            if (probe.Connect(path)) {
                return false;
            }
            // Deletes the leftover socket file so listen can bind the path.
            QLocalServer::removeServer(QString::fromStdString(path));
        }
        if (!server_.listen(QString::fromStdString(path))) {
            qCWarning(lcInstance) << "cannot listen on" << path.c_str() << server_.errorString();
            return false;
        }
        return true;
    }

    bool IsListening() const { return server_.isListening(); }
    void SetQuitHandler(std::function<void()> onQuit) { onQuit_ = std::move(onQuit); }

private:
    void Accept(QLocalSocket* socket) {
        // Each connection gets its own buffer, shared with its readyRead handler for as long as
        // that connection lives.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its request does not keep a socket for ever.
        QTimer::singleShot(kIdleLimit, socket, [socket] { socket->abort(); });
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The whole buffer is parsed again from the start after each arrival. The parser caps
            // it at 24 header bytes plus kMaxInstanceData.
            Serve(socket, *buffer);
        });
    }

    // kIncomplete waits for the next readyRead; kInvalid drops the connection without an answer.
    void Serve(QLocalSocket* socket, QByteArray& buffer) {
        InstanceRequest request{};
        switch (
            ParseInstanceRequest(std::string_view(buffer.constData(), buffer.size()), &request)) {
            case InstanceParse::kIncomplete:
                return;
            case InstanceParse::kInvalid:
                Refuse(socket, buffer);
                return;
            case InstanceParse::kComplete:
                break;
        }
        LRESULT result = 0;
        switch (request.kind) {
            case InstanceRequestKind::kShowMain:
                // PostMessage succeeds only while target_ is registered. The 1 or 0 it yields is
                // what PostShowMain checks.
                result = PostMessage(target_, UM_SHOWMAIN, 0, 0) ? 1 : 0;
                break;
            case InstanceRequestKind::kCopyData: {
                // The bytes stay in `buffer` until the handler returned.
                const COPYDATASTRUCT record{static_cast<std::uintptr_t>(request.dwData),
                                            static_cast<std::uint32_t>(request.data.size()),
                                            request.data.empty() ? nullptr : request.data.data()};
                // The handler runs synchronously. If the socket is destroyed meanwhile, the
                // QPointer turns null and no answer is written.
                QPointer<QLocalSocket> alive(socket);
                result = SendMessage(target_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
                if (!alive) {
                    return;
                }
                break;
            }
            case InstanceRequestKind::kClose: {
                QPointer<QLocalSocket> alive(socket);
                result = SendMessage(target_, WM_CLOSE, 0, 0);
                if (!alive) {
                    return;
                }
                break;
            }
            case InstanceRequestKind::kQuit:
                // The process id is positive, which is what SendQuit requires before it accepts
                // the answer.
                result = static_cast<LRESULT>(getpid());
                break;
        }
        buffer.clear();
        const std::int64_t answer = result;
        // 8 raw bytes in host order, matching the ReadExact in Exchange. After
        // disconnectFromServer the disconnected signal schedules the socket's deletion.
        socket->write(reinterpret_cast<const char*>(&answer), sizeof answer);
        socket->flush();
        socket->disconnectFromServer();
        if (request.kind == InstanceRequestKind::kQuit) {
            // The answer is on its way first: the sender learns which
            // process to wait for. Queued, so this connection finishes.
            std::function<void()> quit = onQuit_;
            QTimer::singleShot(0, &server_, [quit] {
                if (quit) {
                    quit();
                } else {
                    PostQuitMessage(0);
                }
            });
        }
    }

    // The sender's read sees the connection end, since no answer is written.
    static void Refuse(QLocalSocket* socket, QByteArray& buffer) {
        buffer.clear();
        socket->abort();
        socket->deleteLater();
    }

    // Every request on this channel is delivered to this window handle.
    HWND target_;
    std::function<void()> onQuit_;
    QLocalServer server_;
};

InstanceChannel::InstanceChannel() = default;
InstanceChannel::~InstanceChannel() {
    Close();
}

// Close first, so a repeated Listen replaces the old server. The lock spans the probe, the
// stale-file removal and the bind. server_ is set only on success, so a failure leaves the channel
// closed. The server receives the quit handler set so far.
bool InstanceChannel::Listen(const std::string& className, HWND target) {
    Close();
    const std::string path = InstanceSocketPath(className);
    NameLock lock(path);
    auto server = std::make_unique<Server>(target, quitHandler_);
    if (!server->Listen(path)) {
        return false;
    }
    server_ = std::move(server);
    return true;
}

void InstanceChannel::Close() {
    server_.reset();
}

bool InstanceChannel::IsListening() const {
    return server_ && server_->IsListening();
}

// Stored for later Listen calls and also pushed into a server that is already running.
void InstanceChannel::SetQuitHandler(std::function<void()> handler) {
    quitHandler_ = std::move(handler);
    if (server_) {
        server_->SetQuitHandler(quitHandler_);
    }
}

// The probe connection closes at once. The instance sees an empty request and drops the socket
// when it disconnects.
bool FindWindow(const std::string& className) {
    Connection probe(Clock::now() + std::chrono::milliseconds(1000));
    return probe.Connect(InstanceSocketPath(className));
}

// True only when the instance answered and its PostMessage found the window.
bool PostShowMain(const std::string& className) {
    LRESULT posted = 0;
    return Exchange(className, InstanceRequestKind::kShowMain, 0, nullptr, 0, kInstanceSendLimit,
                    &posted) == Outcome::kAnswered &&
           posted != 0;
}

bool SendCopyData(const std::string& className, std::uintptr_t dwData, const void* data,
                  std::uint32_t count, LRESULT* result, std::chrono::milliseconds limit) {
    return Exchange(className, InstanceRequestKind::kCopyData, dwData, data, count, limit,
                    result) == Outcome::kAnswered;
}

// An answer of 0 or less is not taken as a process id; pid is written only on success.
bool SendQuit(const std::string& className, pid_t* pid, std::chrono::milliseconds limit) {
    LRESULT answer = 0;
    if (Exchange(className, InstanceRequestKind::kQuit, 0, nullptr, 0, limit, &answer) !=
            Outcome::kAnswered ||
        answer <= 0) {
        return false;
    }
    if (pid) {
        *pid = static_cast<pid_t>(answer);
    }
    return true;
}

bool SendClose(const std::string& className, std::chrono::milliseconds limit) {
    const Outcome outcome =
        Exchange(className, InstanceRequestKind::kClose, 0, nullptr, 0, limit, nullptr);
    // kEnded also counts, because the instance may exit while handling WM_CLOSE, before it writes
    // its answer.
    return outcome == Outcome::kAnswered || outcome == Outcome::kEnded;
}

}  // namespace zunvo::platform

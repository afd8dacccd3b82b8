#include "http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zunvo::test {

namespace {

// readRequest checks this before each read, so a head with no blank line can grow past it by up to
// one 16 KiB receive before the request is dropped.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// The largest piece sendBody reads from a BodySource and sends in one step.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Lowers ASCII letters only; every other byte passes through unchanged, so header matching does
// not depend on locale.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Used for header names and for the token values "close", "keep-alive" and "100-continue".
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Also drops a trailing '\r', so a stray carriage return never reaches stored header names or
// values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The default reason phrase when a reply gives none; unlisted codes get the generic "Status".
std::string ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    // Takes ownership of fd; a negative value means empty and is never closed.
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes the held descriptor first, so reset() with no argument just closes it.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

enum class RouteKind { kBytes, kFile, kHandler };

// A registered path; only the member that matches kind is filled, while options apply to every
// kind.
struct Route {
    RouteKind kind = RouteKind::kBytes;
    // Shared so a MemoryBody built from it keeps the bytes alive after the route is replaced or
    // removed.
    std::shared_ptr<const std::string> bytes;
    std::filesystem::path file;
    HttpTestServer::Handler handler;
    ServeOptions options;
};

// A body of known length read piece by piece (from memory or from a file).
struct BodySource {
    std::size_t length = 0;
    // Must append exactly count bytes, starting offset bytes into this body (not into the
    // resource); sendBody treats false or a short append as failure.
    std::function<bool(std::size_t offset, std::size_t count, std::string& out)> read;
    std::size_t resourceOffset = 0;  // where the body starts in the resource
};

// first is an offset into the resource; ParseRange fills it only for kPartial, and always with
// length >= 1.
struct ByteRange {
    std::size_t first = 0;
    std::size_t length = 0;
};

// kWhole means a 200 with the full body, kPartial means a 206 for the filled range, and
// kUnsatisfiable means a 416.
enum class RangeResult { kWhole, kPartial, kUnsatisfiable };

// Single "bytes=" ranges only; anything else is served whole, as a server may.
RangeResult ParseRange(const std::optional<std::string>& header, std::size_t total,
                       ByteRange& range) {
    if (!header) {
        return RangeResult::kWhole;
    }
    std::string_view spec = Trim(*header);
    // A list of ranges contains a comma; it and non-"bytes=" units fall back to the whole body.
    if (spec.substr(0, 6) != "bytes=" || spec.find(',') != std::string_view::npos) {
        return RangeResult::kWhole;
    }
    spec.remove_prefix(6);
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) {
        return RangeResult::kWhole;
    }
    const std::string_view firstText = Trim(spec.substr(0, dash));
    const std::string_view lastText = Trim(spec.substr(dash + 1));
    // Accepts only a non-empty run of decimal digits that fills the text; a value that overflows
    // size_t fails and so falls back to the whole body.
    auto parse = [](std::string_view text, std::size_t& value) {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
    };
    std::size_t first = 0;
    std::size_t last = 0;
    if (firstText.empty()) {  // suffix: the last N bytes
        std::size_t suffix = 0;
        if (!parse(lastText, suffix)) {
            return RangeResult::kWhole;
        }
        // A zero-length suffix or an empty resource has no bytes to give.
        if (suffix == 0 || total == 0) {
            return RangeResult::kUnsatisfiable;
        }
        // With total 1000, "bytes=-200" gives {800, 200}, and "bytes=-5000" is clamped to {0,
        // 1000}.
        suffix = std::min(suffix, total);
        range = {total - suffix, suffix};
        return RangeResult::kPartial;
    }
    if (!parse(firstText, first)) {
        return RangeResult::kWhole;
    }
    // The open-ended form "N-" runs to the last byte; for an empty resource the first >= total
    // check below then yields 416.
    if (lastText.empty()) {
        last = total == 0 ? 0 : total - 1;
    } else if (!parse(lastText, last) || last < first) {
        return RangeResult::kWhole;
    }
    // A start at or past the end is unsatisfiable, e.g. "bytes=1000-" on a 1000-byte resource.
    if (first >= total) {
        return RangeResult::kUnsatisfiable;
    }
    // The end may lie past the resource; "bytes=900-2000" on 1000 bytes gives {900, 100}.
    last = std::min(last, total - 1);
    range = {first, last - first + 1};
    return RangeResult::kPartial;
}

// Splits on ';', trims each item and compares the whole item exactly and case-sensitively, so
// "a=1" does not match "a=12".
bool HasCookieItem(const std::optional<std::string>& cookieHeader, std::string_view wanted) {
    if (!cookieHeader) {
        return false;
    }
    std::string_view rest = *cookieHeader;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        if (Trim(rest.substr(0, semicolon)) == wanted) {
            return true;
        }
        // That was the last item, with no ';' after it.
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    return false;
}

}  // namespace

// A linear scan, so the first of repeated headers wins; the value comes back as stored, already
// trimmed.
std::optional<std::string> HttpRequestRecord::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Shared by the public object, the acceptor and every connection thread; it is held behind
// unique_ptr, so the raw pointer those threads use stays valid until the destructor has joined
// them.
struct HttpTestServer::State {
    UniqueFd listenFd;
    UniqueFd wakeFd;  // readable once the server stops; wakes every wait
    std::uint16_t port = 0;
    // Set by the destructor before the eventfd write; the loops check it between steps.
    std::atomic<bool> stopping{false};

    mutable std::mutex routesMutex;
    // Keyed by exact path; answer looks up request.path, so the query never takes part in
    // matching.
    std::map<std::string, std::shared_ptr<const Route>, std::less<>> routes;

    mutable std::mutex logMutex;
    // Notified after each logged request; waitForRequests waits on it.
    mutable std::condition_variable logChanged;
    std::vector<HttpRequestRecord> log;

    struct Connection {
        std::thread thread;
        // Set by the thread once serveConnection returns, so reapFinished can join it without
        // blocking.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex connectionsMutex;
    std::list<Connection> connections;
    // Runs acceptLoop; the destructor joins it before the connection threads, so no new connection
    // is added while they are joined.
    std::thread acceptor;

    // Waits for `events` on fd. Returns false when the server stops (or on
    // error); true when ready or after timeoutMs (>= 0) passed.
    bool wait(int fd, short events, int timeoutMs, bool* ready = nullptr) const {
        // The eventfd sits in the second slot; poll ignores a negative fd, which sleepFor relies
        // on to wait on the eventfd alone.
        pollfd fds[2] = {{fd, events, 0}, {wakeFd.get(), POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);
            // After a signal the poll restarts with the full timeout again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A stop wins even when fd is ready at the same time.
            if (n < 0 || stopping.load() || (fds[1].revents & POLLIN)) {
                return false;
            }
            // Any revents counts, including POLLERR and POLLHUP, so the caller's next send or recv
            // reports the error.
            if (ready) {
                *ready = fds[0].revents != 0;
            }
            return true;
        }
    }

    // Returns false early once the server stops; callers then give up the reply.
    bool sleepFor(int milliseconds) const { return wait(-1, 0, milliseconds); }

    // Loops over partial sends. MSG_NOSIGNAL makes writing to a closed peer fail with an error
    // instead of raising SIGPIPE.
    bool sendAll(int fd, std::string_view data) const {
        while (!data.empty()) {
            bool ready = false;
            if (!wait(fd, POLLOUT, -1, &ready)) {
                return false;
            }
            const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Reads more bytes into buffer; false on end, error or stop.
    bool receiveMore(int fd, std::string& buffer) const {
        // Each call appends the result of one recv, at most 16 KiB.
        char chunk[16384];
        for (;;) {
            bool ready = false;
            if (!wait(fd, POLLIN, -1, &ready)) {
                return false;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // n == 0 means the peer closed its side.
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Holds the connection open, sending nothing, until the client closes it
    // or the server stops.
    void holdUntilClosed(int fd) const {
        // Received bytes are thrown away; the loop ends when the peer closes, on an error or when
        // the server stops.
        std::string discard;
        while (receiveMore(fd, discard)) {
            discard.clear();
        }
    }

    // buffer lives across calls on one connection, so bytes of a pipelined next request stay
    // there. Returns nullopt for an oversized head, a closed peer, a malformed request line, an
    // unparsable Content-Length or a failed send.
    std::optional<HttpRequestRecord> readRequest(int fd, std::string& buffer) const {
        std::size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeaderBytes || !receiveMore(fd, buffer)) {
                return std::nullopt;
            }
        }
        HttpRequestRecord request;
        std::string_view head(buffer.data(), headerEnd);
        auto lineEnd = head.find("\r\n");
        const std::string_view requestLine = head.substr(0, lineEnd);
        // Splitting at the first and last space keeps spaces inside the target, so "GET /a b
        // HTTP/1.1" gives target "/a b"; two distinct spaces are required.
        const auto firstSpace = requestLine.find(' ');
        const auto lastSpace = requestLine.rfind(' ');
        if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
            return std::nullopt;
        }
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        request.version = requestLine.substr(lastSpace + 1);
        // "/a/b?x=1" gives path "/a/b" and query "x=1"; without '?', substr(0, npos) copies the
        // whole target and query stays empty.
        const auto question = request.target.find('?');
        request.path = request.target.substr(0, question);
        if (question != std::string::npos) {
            request.query = request.target.substr(question + 1);
        }
        // Each pass drops the previous line and its CRLF. Lines without a colon are skipped, and
        // the last line (lineEnd npos) ends the loop.
        while (lineEnd != std::string_view::npos) {
            head.remove_prefix(lineEnd + 2);
            lineEnd = head.find("\r\n");
            const std::string_view line = head.substr(0, lineEnd);
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                request.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                             std::string(Trim(line.substr(colon + 1))));
            }
        }
        // Removes the head and the blank line, leaving any body bytes already received at the
        // front.
        buffer.erase(0, headerEnd + 4);

        std::size_t bodyLength = 0;
        // No Content-Length means no body. The value must begin with digits, or the request is
        // dropped.
        if (const auto length = request.header("Content-Length")) {
            const std::string_view text = Trim(*length);
            const auto result = std::from_chars(text.data(), text.data() + text.size(), bodyLength);
            if (result.ec != std::errc()) {
                return std::nullopt;
            }
        }
        // The interim 100 goes out before the body is read, and only when a body is expected.
        if (bodyLength > 0) {
            const auto expect = request.header("Expect");
            if (expect && EqualsIgnoreCase(*expect, "100-continue") &&
                !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
                return std::nullopt;
            }
        }
        while (buffer.size() < bodyLength) {
            if (!receiveMore(fd, buffer)) {
                return std::nullopt;
            }
        }
        // Bytes past the body stay in buffer for the next request.
        request.body = buffer.substr(0, bodyLength);
        buffer.erase(0, bodyLength);
        return request;
    }

    // Logged before the answer starts. The notify runs after the lock is released, so woken
    // waiters do not block on it at once.
    void record(const HttpRequestRecord& request) {
        {
            std::lock_guard lock(logMutex);
            log.push_back(request);
        }
        logChanged.notify_all();
    }

    // Returns a shared_ptr copy taken under the lock, so the route stays valid for the whole
    // answer even if it is replaced at the same time.
    std::shared_ptr<const Route> findRoute(const std::string& path) const {
        std::lock_guard lock(routesMutex);
        const auto it = routes.find(path);
        return it == routes.end() ? nullptr : it->second;
    }

    // Sends the body as the delivery mode says. Returns whether the
    // connection may carry another request.
    bool sendBody(int fd, const BodySource& body, const ServeOptions& options) const {
        std::size_t limit = body.length;
        if (options.delivery == Delivery::kStall || options.delivery == Delivery::kDieMidway) {
            std::size_t cut = options.cutAfter;
            if (options.cutAtResourceOffset) {
                // With cutAfter 1000 and a reply range starting at 800, cut becomes 200; starting
                // at 1200 it becomes 0, so headers go out but no body.
                cut = cut > body.resourceOffset ? cut - body.resourceOffset : 0;
            }
            limit = std::min(limit, cut);
        }
        // Slow pacing is measured from the start of this body, not of the connection.
        const auto start = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        std::string chunk;
        while (sent < limit) {
            std::size_t count = std::min(kChunkBytes, limit - sent);
            if (options.delivery == Delivery::kSlow && options.bytesPerSecond > 0) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The bytes allowed by now: at 1000 B/s after 0.25 s this is 250, so with 200
                // already sent the next piece is 50 bytes.
                const auto allowed =
                    static_cast<std::size_t>(elapsed * static_cast<double>(options.bytesPerSecond));
                // Ahead of schedule, so nap 10 ms and check again; a stop during the nap abandons
                // the reply.
                if (allowed <= sent) {
                    if (!sleepFor(10)) {
                        return false;
                    }
                    continue;
                }
                count = std::min(count, allowed - sent);
            }
            chunk.clear();
            if (!body.read(sent, count, chunk) || chunk.size() != count) {
                return false;  // the source failed: cut the reply short
            }
            if (!sendAll(fd, chunk)) {
                return false;
            }
            sent += count;
        }
        // After the cut the connection stays open and silent, and it is never reused.
        if (options.delivery == Delivery::kStall) {
            holdUntilClosed(fd);
            return false;
        }
        // kDieMidway ends the connection once the cut bytes are out; kNormal and kSlow let it
        // carry another request.
        return options.delivery != Delivery::kDieMidway;
    }

    // Writes the status line and headers, then the body; returns whether the connection may go on.
    bool sendReply(int fd, const HttpRequestRecord& request, int status,
                   std::vector<std::pair<std::string, std::string>> headers, const BodySource& body,
                   const ServeOptions& options, bool keepAlive, std::string reason = {}) const {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                           (reason.empty() ? ReasonPhrase(status) : reason) + "\r\n";
        // Only the header name is checked, so a caller-supplied Content-Length is sent as given
        // even if it differs from the body.
        const bool hasLength = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
            return EqualsIgnoreCase(h.first, "Content-Length");
        });
        if (!hasLength) {
            headers.emplace_back("Content-Length", std::to_string(body.length));
        }
        if (!keepAlive) {
            headers.emplace_back("Connection", "close");
        }
        for (const auto& [name, value] : headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        if (!sendAll(fd, head)) {
            return false;
        }
        // HEAD gets the same headers, including the Content-Length of the body it would have got,
        // but no body bytes.
        if (request.method == "HEAD") {
            return keepAlive;
        }
        // sendBody runs first, so a cut or failed body always ends the connection.
        return sendBody(fd, body, options) && keepAlive;
    }

    // Captures the shared bytes, so they outlive the route, and serves the slice from first +
    // offset. resourceOffset stays 0 unless the caller sets it.
    static BodySource MemoryBody(std::shared_ptr<const std::string> bytes, std::size_t first,
                                 std::size_t length) {
        return {length, [bytes, first](std::size_t offset, std::size_t count, std::string& out) {
                    out.append(*bytes, first + offset, count);
                    return true;
                }};
    }

    bool answerBytes(int fd, const HttpRequestRecord& request, const Route& route,
                     bool keepAlive) const {
        const ServeOptions& options = route.options;
        const BodySource empty{};
        // Other methods get 405 with empty options, so no delivery mode touches the reply.
        if (request.method != "GET" && request.method != "HEAD") {
            return sendReply(fd, request, 405, {{"Allow", "GET, HEAD"}}, empty, {}, keepAlive);
        }
        std::shared_ptr<UniqueFd> file;
        std::size_t total = 0;
        if (route.kind == RouteKind::kBytes) {
            total = route.bytes->size();
        } else {
            // Opened at each request, so the reply reflects the file as it is now. The shared_ptr
            // keeps the descriptor open inside the read function for the whole reply.
            file = std::make_shared<UniqueFd>(::open(route.file.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat info {};
            // A missing path, a failed fstat or a non-regular file all answer 404.
            if (file->get() < 0 || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
                return sendReply(fd, request, 404, {},
                                 MemoryBody(std::make_shared<const std::string>("Not Found"), 0, 9),
                                 {}, keepAlive);
            }
            // The size is read once here; if the file shrinks later, pread hits its end and the
            // reply is cut.
            total = static_cast<std::size_t>(info.st_size);
        }
        // The default covers the whole resource; ParseRange writes range only for kPartial.
        ByteRange range{0, total};
        const RangeResult kind = ParseRange(request.header("Range"), total, range);
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Content-Type", options.contentType}, {"Accept-Ranges", "bytes"}};
        if (kind == RangeResult::kUnsatisfiable) {
            headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
            return sendReply(fd, request, 416, headers, empty, {}, keepAlive);
        }
        int status = 200;
        if (kind == RangeResult::kPartial) {
            status = 206;
            // The range {100, 900} of 1000 bytes gives "bytes 100-999/1000".
            headers.emplace_back("Content-Range",
                                 "bytes " + std::to_string(range.first) + "-" +
                                     std::to_string(range.first + range.length - 1) + "/" +
                                     std::to_string(total));
        }
        BodySource body;
        if (route.kind == RouteKind::kBytes) {
            body = MemoryBody(route.bytes, range.first, range.length);
        } else {
            body.length = range.length;
            // pread at absolute offsets needs no shared file position. The loop covers short
            // reads; end of file or an error returns false.
            body.read = [file, first = range.first](std::size_t offset, std::size_t count,
                                                    std::string& out) {
                out.resize(count);
                std::size_t done = 0;
                while (done < count) {
                    const ssize_t n = ::pread(file->get(), out.data() + done, count - done,
                                              static_cast<off_t>(first + offset + done));
                    if (n <= 0) {
                        return false;
                    }
                    done += static_cast<std::size_t>(n);
                }
                return true;
            };
        }
        // Lets sendBody measure cutAtResourceOffset from where this range starts.
        body.resourceOffset = range.first;
        return sendReply(fd, request, status, headers, body, options, keepAlive);
    }

    // The handler runs on the connection thread. A std::exception becomes a 500 text reply
    // carrying its what(); other exception types are not caught here.
    bool answerHandler(int fd, const HttpRequestRecord& request, const Route& route,
                       bool keepAlive) const {
        HttpReply reply;
        try {
            reply = route.handler(request);
        } catch (const std::exception& error) {
            reply = HttpReply::Text(500, error.what());
        }
        // The raw bytes go out verbatim, and the connection ends whether or not the write
        // succeeded.
        if (reply.raw) {
            sendAll(fd, *reply.raw);
            return false;  // the framing is the handler's: end the connection
        }
        const auto bytes = std::make_shared<const std::string>(std::move(reply.body));
        // The handler's body follows the route's delivery mode the same way byte routes do, with
        // resourceOffset 0.
        return sendReply(fd, request, reply.status, std::move(reply.headers),
                         MemoryBody(bytes, 0, bytes->size()), route.options, keepAlive,
                         reply.reason);
    }

    // Answers one request; returns whether the connection may go on.
    bool answer(int fd, const HttpRequestRecord& request) const {
        // HTTP/1.1 stays open unless "Connection: close"; any other version stays open only with
        // "Connection: keep-alive". Each is an exact whole-value match, so a list such as
        // "keep-alive, Upgrade" does not count.
        const auto connection = request.header("Connection");
        bool keepAlive = request.version == "HTTP/1.1"
                             ? !(connection && EqualsIgnoreCase(*connection, "close"))
                             : (connection && EqualsIgnoreCase(*connection, "keep-alive"));
        // Looked up by path, so "/a.bin?x=1" finds the route for "/a.bin".
        const auto route = findRoute(request.path);
        auto text = [](const char* body) {
            const auto bytes = std::make_shared<const std::string>(body);
            return MemoryBody(bytes, 0, bytes->size());
        };
        if (!route) {
            return sendReply(fd, request, 404, {{"Content-Type", "text/plain"}}, text("Not Found"),
                             {}, keepAlive);
        }
        const ServeOptions& options = route->options;
        // The cookie check comes before the delivery mode, so a rejected request gets its 403 even
        // on a silent route.
        if (!options.requiredCookie.empty() &&
            !HasCookieItem(request.header("Cookie"), options.requiredCookie)) {
            return sendReply(fd, request, 403, {{"Content-Type", "text/plain"}}, text("Forbidden"),
                             {}, keepAlive);
        }
        if (options.delivery == Delivery::kSilent) {
            holdUntilClosed(fd);
            return false;
        }
        // A deliberately incomplete body leaves the connection unusable, so the headers announce
        // Connection: close as well.
        if (options.delivery == Delivery::kStall || options.delivery == Delivery::kDieMidway) {
            keepAlive = false;
        }
        return route->kind == RouteKind::kHandler ? answerHandler(fd, request, *route, keepAlive)
                                                  : answerBytes(fd, request, *route, keepAlive);
    }

    // Owns the descriptor and keeps one buffer across all requests on the connection.
    void serveConnection(int rawFd) {
        UniqueFd fd(rawFd);
        std::string buffer;
        while (!stopping.load()) {
            auto request = readRequest(fd.get(), buffer);
            if (!request) {
                break;
            }
            record(*request);
            if (!answer(fd.get(), *request)) {
                break;
            }
        }
        ::shutdown(fd.get(), SHUT_RDWR);
    }

    // Joins only threads that have flagged done, so join returns at once; acceptLoop calls it
    // between waits.
    void reapFinished() {
        std::lock_guard lock(connectionsMutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The 500 ms timeout lets finished threads be reaped even when no client connects.
    void acceptLoop() {
        while (!stopping.load()) {
            bool ready = false;
            if (!wait(listenFd.get(), POLLIN, 500, &ready)) {
                break;
            }
            reapFinished();
            if (!ready) {
                continue;
            }
            // A failed accept is skipped and the loop waits again.
            const int client = ::accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard lock(connectionsMutex);
            // The thread uses this, the State; the destructor joins every thread before State is
            // freed.
            connections.push_back({std::thread([this, client, done] {
                                       serveConnection(client);
                                       done->store(true);
                                   }),
                                   done});
        }
    }
};

// Creates the eventfd and the listening socket. Port 0 lets the kernel pick one, and getsockname
// reads back the choice. On a throw no thread has started yet, and state_'s UniqueFd members close
// what was opened.
HttpTestServer::HttpTestServer() : state_(std::make_unique<State>()) {
    state_->wakeFd.reset(::eventfd(0, EFD_CLOEXEC));
    state_->listenFd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (state_->wakeFd.get() < 0 || state_->listenFd.get() < 0) {
        throw std::runtime_error("HttpTestServer: cannot create sockets");
    }
    const int yes = 1;
    ::setsockopt(state_->listenFd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(state_->listenFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        ::listen(state_->listenFd.get(), 128) != 0 ||
        ::getsockname(state_->listenFd.get(), reinterpret_cast<sockaddr*>(&address), &length) !=
            0) {
        throw std::runtime_error(std::string("HttpTestServer: cannot listen: ") +
                                 std::strerror(errno));
    }
    state_->port = ntohs(address.sin_port);
    // The thread captures the State pointer only, not the server object.
    state_->acceptor = std::thread([state = state_.get()] { state->acceptLoop(); });
}

// The order matters: set the flag, wake every wait, join the acceptor so no connection is added,
// then join the connection threads. The eventfd is never read, so it stays readable for every
// later poll.
HttpTestServer::~HttpTestServer() {
    state_->stopping.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wakeFd.get(), &one, sizeof one);
    state_->acceptor.join();
    std::lock_guard lock(state_->connectionsMutex);
    for (auto& connection : state_->connections) {
        connection.thread.join();
    }
}

std::uint16_t HttpTestServer::port() const {
    return state_->port;
}

// Always the IPv4 loopback address the socket is bound to.
std::string HttpTestServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::string HttpTestServer::url(std::string_view path) const {
    return baseUrl() + std::string(path);
}

// A path already registered is replaced; replies in progress keep the old route.
void HttpTestServer::serveBytes(const std::string& path, std::string bytes, ServeOptions options) {
    auto route = std::make_shared<Route>();
    route->kind = RouteKind::kBytes;
    route->bytes = std::make_shared<const std::string>(std::move(bytes));
    route->options = std::move(options);
    std::lock_guard lock(state_->routesMutex);
    state_->routes[path] = std::move(route);
}

// Only the path is stored; the file is opened at each request.
void HttpTestServer::serveFile(const std::string& path, const std::filesystem::path& file,
                               ServeOptions options) {
    auto route = std::make_shared<Route>();
    route->kind = RouteKind::kFile;
    route->file = file;
    route->options = std::move(options);
    std::lock_guard lock(state_->routesMutex);
    state_->routes[path] = std::move(route);
}

void HttpTestServer::handle(const std::string& path, Handler handler, ServeOptions options) {
    auto route = std::make_shared<Route>();
    route->kind = RouteKind::kHandler;
    route->handler = std::move(handler);
    route->options = std::move(options);
    std::lock_guard lock(state_->routesMutex);
    state_->routes[path] = std::move(route);
}

// Removing an unknown path does nothing; later requests for it get 404.
void HttpTestServer::remove(const std::string& path) {
    std::lock_guard lock(state_->routesMutex);
    state_->routes.erase(path);
}

// Returns a copy, so the caller can read it while new requests are logged.
std::vector<HttpRequestRecord> HttpTestServer::requests() const {
    std::lock_guard lock(state_->logMutex);
    return state_->log;
}

std::size_t HttpTestServer::requestCount() const {
    std::lock_guard lock(state_->logMutex);
    return state_->log.size();
}

// waitForRequests counts the log size, so after a clear it counts only requests logged since then.
void HttpTestServer::clearRequests() {
    std::lock_guard lock(state_->logMutex);
    state_->log.clear();
}

// The predicate is checked first, so this returns true at once when the log already holds count
// entries.
bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->logMutex);
    return state_->logChanged.wait_for(lock, timeout, [&] { return state_->log.size() >= count; });
}

}  // namespace zunvo::test

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zunvo::test {

// One request as the server received it.
struct HttpRequestRecord {
    std::string method;   // "GET", "HEAD", "POST", ...
    std::string target;   // the request target as sent, e.g. "/a/b?x=1"
    std::string path;     // target before '?'
    std::string query;    // target after '?', without it; empty when none
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    std::string body;

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

// A reply from a custom handler.
struct HttpReply {
    static HttpReply Text(int status, std::string body) {
        HttpReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }

    int status = 200;
    std::string reason;  // empty: the usual phrase for the status
    // Sent in this order and as given (repeats allowed). Content-Length is
    // added unless a header of that name is present.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, these bytes are written as the whole reply instead of the
    // fields above (status line, header lines, body: all yours). Use it for
    // malformed or unusual header lines.
    std::optional<std::string> raw;
};

// How a reply body reaches the client.
enum class Delivery {
    kNormal,
    kStall,      // headers and `cutAfter` body bytes, then nothing until the client or server goes
    kDieMidway,  // headers and `cutAfter` body bytes, then the connection is closed
    kSlow,       // the body at `bytesPerSecond`
    kSilent,     // the request is read and logged, nothing is ever sent
};

struct ServeOptions {
    // When not empty, a request whose Cookie header lacks this exact
    // "name=value" item gets 403.
    std::string requiredCookie;
    Delivery delivery = Delivery::kNormal;
    std::size_t cutAfter = 0;  // kStall, kDieMidway
    // kStall, kDieMidway: cutAfter counts from the start of the resource, not
    // of each reply, so a client reading in ranges meets the cut at one place.
    bool cutAtResourceOffset = false;
    std::size_t bytesPerSecond = 0;                        // kSlow
    std::string contentType = "application/octet-stream";  // byte and file routes

    // Shorthands: ServeOptions::Stall(100).withCookie("FTN5K=abcd1234").
    static ServeOptions Stall(std::size_t bytesBefore) {
        return Mode(Delivery::kStall, bytesBefore, 0);
    }
    static ServeOptions DieMidway(std::size_t bytesBefore) {
        return Mode(Delivery::kDieMidway, bytesBefore, 0);
    }
    static ServeOptions Slow(std::size_t bytesPerSecond) {
        return Mode(Delivery::kSlow, 0, bytesPerSecond);
    }
    static ServeOptions Silent() { return Mode(Delivery::kSilent, 0, 0); }
    static ServeOptions Cookie(std::string cookie) {
        return ServeOptions().withCookie(std::move(cookie));
    }
    ServeOptions withCookie(std::string cookie) const {
        ServeOptions copy = *this;
        copy.requiredCookie = std::move(cookie);
        return copy;
    }
    ServeOptions atResourceOffset() const {
        ServeOptions copy = *this;
        copy.cutAtResourceOffset = true;
        return copy;
    }
    ServeOptions withContentType(std::string type) const {
        ServeOptions copy = *this;
        copy.contentType = std::move(type);
        return copy;
    }

private:
    static ServeOptions Mode(Delivery delivery, std::size_t cutAfter, std::size_t bytesPerSecond) {
        ServeOptions options;
        options.delivery = delivery;
        options.cutAfter = cutAfter;
        options.bytesPerSecond = bytesPerSecond;
        return options;
    }
};

// A small HTTP/1.1 server for tests. It binds 127.0.0.1 on an ephemeral port
// when constructed, answers on its own threads and stops in its destructor
// (stalled and silent connections are released then). Routes match the path
// exactly (query ignored) and may be added or replaced at any time; unknown
// paths get 404. Byte and file routes answer GET and HEAD with single-range
// support (206 + Content-Range, 416 when unsatisfiable, Accept-Ranges always).
// Connections are kept alive unless the client asks otherwise. Request bodies
// are read by Content-Length ("Expect: 100-continue" is answered); chunked
// request bodies are not supported.
//
//   HttpTestServer server;
//   server.serveBytes("/a.bin", bytes);
//   server.serveFile("/v.mp4", file, ServeOptions::Cookie("FTN5K=abcd1234"));
//   server.serveBytes("/cut", bytes, ServeOptions::DieMidway(1000));
//   server.handle("/api", [](const HttpRequestRecord& r) {
//       HttpReply reply;
//       reply.status = 500;
//       reply.body = "x";
//       return reply;
//   });
//   Fetch(server.url("/a.bin"));
//   EXPECT_EQ(server.requests().back().method, "GET");
class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const HttpRequestRecord&)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t port() const;
    std::string baseUrl() const;                   // "http://127.0.0.1:PORT"
    std::string url(std::string_view path) const;  // baseUrl() + path

    void serveBytes(const std::string& path, std::string bytes, ServeOptions options = {});
    // The file is read at each request, so it may still be growing or change.
    void serveFile(const std::string& path, const std::filesystem::path& file,
                   ServeOptions options = {});
    // Any method; the reply body goes out by the options' delivery mode.
    void handle(const std::string& path, Handler handler, ServeOptions options = {});
    void remove(const std::string& path);

    // The request log, thread-safe. A request is logged as soon as it has been
    // read, before it is answered.
    std::vector<HttpRequestRecord> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // Waits until at least `count` requests were logged; false on time-out.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zunvo::test

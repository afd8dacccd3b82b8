#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace zunvo {

// Blocking HTTP calls over libcurl. Each call makes its own transfer on the
// calling thread. URLs are sent as given (callers build and escape them); the
// HTTP status is not judged here: a 404 page is a reply like any other.
//
// Every transfer also: sends its connections where ZUNVO_CONNECT_TO says,
// gives up connecting after 30 s, aborts when fewer than 1 byte/s arrives
// for 60 s (ZUNVO_HTTP_STALL_SECONDS shortens that), aborts when the program
// shuts down, and traces to standard error only when ZUNVO_HTTP_TRACE is set.

struct HttpResponse {
    int code = 0;  // HTTP status of the last response, -1 when the transfer failed
    std::string body;
    // One value per name: a later header line of the same name wins; a line
    // without a colon (the status line) is a key with the value "present".
    std::map<std::string, std::string> headers;
};

// GET url; the received bytes are appended to reply. Returns libcurl's result
// code (0 = a response arrived).
int HttpGet(std::string url, std::string& reply);
// POST body (exact bytes, form content type) to url; reply as HttpGet.
int HttpPost(std::string url, std::string body, std::string& reply);
// DELETE url, with the cookie jar of the data folder and its own user agent.
// On failure code is -1 and body "Failed to query.".
HttpResponse HttpDelete(std::string url);

// libcurl write callback appending to the std::string at `reply`; a null
// reply or data aborts the transfer with a write error.
std::size_t HttpWriteToString(void* data, std::size_t size, std::size_t count, void* reply);

// While one lives on a thread, the transfers that thread makes also abort as
// soon as `*cancel` turns true (libcurl checks it at least once a second), so
// a worker whose answer nobody waits for any more ends without waiting for
// its reply. Scopes nest; the innermost one counts.
class HttpCancelScope {
public:
    explicit HttpCancelScope(const std::atomic<bool>* cancel);
    ~HttpCancelScope();
    HttpCancelScope(const HttpCancelScope&) = delete;
    HttpCancelScope& operator=(const HttpCancelScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// For a transfer set up with libcurl elsewhere (the updater's download into
// a file): holds libcurl's process-wide state for as long as it lives (make
// it before the handle, drop it after), and gives a handle the options every
// transfer gets, listed above. A caller that sets its own progress function
// after Apply must abort on shutdown itself.
class HttpTransferBasics {
public:
    HttpTransferBasics();
    ~HttpTransferBasics();
    HttpTransferBasics(const HttpTransferBasics&) = delete;
    HttpTransferBasics& operator=(const HttpTransferBasics&) = delete;

    // `curl` is a CURL* easy handle; once per handle.
    void Apply(void* curl);

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// Releases libcurl's process-wide state at exit. Does nothing and returns
// false while a transfer is still running (libcurl forbids cleaning up under
// a live transfer); a later call may run it. Transfers after a cleanup set
// the library up again.
bool HttpGlobalCleanup();

}  // namespace zunvo

#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zunvo::player {

// What one stream open shares with the engine: the running count of body bytes
// received and whether the transfer failed (stall, cut off, HTTP error).
struct StreamStatus {
    std::atomic<std::int64_t> bytesReceived{0};
    std::atomic<bool> failed{false};
    // Set by the engine when the stream is closed or replaced: a reader still
    // connecting or waiting gives up at once.
    std::atomic<bool> cancelled{false};
};

struct StreamRequest {
    std::string url;
    std::string cookie;  // sent with every request when not empty
    std::chrono::milliseconds stallLimit{15000};
    std::shared_ptr<StreamStatus> status;
};

// A seekable reader of an HTTP resource on libcurl, pulled by the demuxer
// thread: each read pumps the transfer until data is there. The resource is
// asked for in bounded ranges, small after an open or a seek and doubling up
// to a limit, each next one on the same connection once the last has
// arrived: a front server can then send every range from its file and a
// file still being fetched upstream is asked for only as far as it is read.
// A range whose answer was slow to start (the server waited for its bytes
// to arrive) is followed by a small one again, so a reader at the edge of
// what has arrived gets each part as soon as it is there; a server that
// answers 503 with Retry-After is asked again then, within the stall limit.
// A seek starts a new range. A server that ignores ranges sends the whole
// body at once. A transfer that delivers nothing for the stall limit, or
// ends before its announced length, fails.
class HttpStream {
public:
    explicit HttpStream(StreamRequest request);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Starts the transfer and waits for the response headers. False on failure.
    bool Open();
    // Bytes read (0 at the end), or -1 on failure or cancel.
    std::int64_t Read(char* buffer, std::uint64_t size);
    // The new position, or -1 when the server cannot serve it.
    std::int64_t Seek(std::int64_t offset);
    // Total size, or -1 when unknown.
    std::int64_t Size() const { return size_; }
    // Thread-safe: makes a blocked read or open give up.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_ || request_.status->cancelled; }

    // The first range asked for after an open or a seek, and the largest.
    static constexpr std::int64_t kFirstRangeBytes = 256 * 1024;
    static constexpr std::int64_t kLargestRangeBytes = 8 * 1024 * 1024;
    // An answer counts as slow when its head took this much longer than
    // twice the quickest one seen (about a round trip).
    static constexpr std::chrono::milliseconds kSlowAnswerMargin{300};

private:
    // Asks for a range from `offset`: the first one's length after an open
    // or a seek, else twice the last one's, up to the largest.
    bool StartAt(std::int64_t offset, bool continuing = false);
    // After a range that arrived whole: asks for the next one.
    bool ContinueAfterRange();
    void StopTransfer();
    // Waits for the answer's head and takes its status and length; asks
    // again when the server answers 503 with Retry-After.
    bool WaitForHeaders();
    bool AwaitHead();
    bool TakeHead();
    // One round of the transfer; false once it ended.
    bool Pump();
    bool Stalled() const;
    void Fail(const char* why);

    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    StreamRequest request_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    std::string buffer_;
    std::size_t bufferPos_ = 0;
    std::int64_t position_ = 0;                          // offset of the next byte handed out
    std::int64_t requestStart_ = 0;                      // offset the current request started at
    std::int64_t rangeBytes_ = 0;                        // length of the range last asked for
    std::chrono::steady_clock::time_point requestTime_;  // when the current request went
    std::chrono::steady_clock::duration answerWait_{};   // how long its head took
    // The quickest head of any answer; a minute until one came.
    std::chrono::steady_clock::duration quickestAnswer_ = std::chrono::minutes(1);
    std::int64_t size_ = -1;
    bool headersDone_ = false;
    bool transferDone_ = false;
    bool transferOk_ = false;
    long status_ = 0;
    int retryAfter_ = -1;  // seconds of the answer's Retry-After, -1 when none
    std::string contentRange_;
    std::chrono::steady_clock::time_point lastActivity_;
    std::chrono::steady_clock::time_point lastRead_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace zunvo::player

/*
 * Reads an HTTP(S) resource for a caller that calls Open and then Read and Seek, fetching it in
 * successive byte ranges through libcurl's multi interface. Each range gets a fresh easy handle
 * from StartAt, whose callbacks fill buffer_ and the header state. WaitForHeaders drives Pump
 * until the headers are in, and TakeHead then decides from the status whether to go on and learns
 * size_. Range sizes double while answers stay quick. Failures set the shared status flag through
 * Fail and come back as false or -1.
 */
#include "http_stream.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cstring>
#include <thread>

#include "http_headers.h"

namespace zunvo::player {

namespace {
Q_LOGGING_CATEGORY(lcStream, "zunvo.player.stream")

constexpr int kPollMs = 50;

}  // namespace

// multi_ may stay null; Open then fails.
HttpStream::HttpStream(StreamRequest request) : request_(std::move(request)) {
    multi_ = curl_multi_init();
}

// StopTransfer must run first, because the easy handle has to leave the multi handle before the
// multi handle is cleaned up.
HttpStream::~HttpStream() {
    StopTransfer();
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
    }
}

bool HttpStream::Open() {
    if (multi_ == nullptr || !StartAt(0)) {
        Fail("cannot start the transfer");
        return false;
    }
    return WaitForHeaders();
}

// Resets every per-response field, but keeps size_ so the range end can be clipped. `continuing`
// alone allows the range to grow.
bool HttpStream::StartAt(std::int64_t offset, bool continuing) {
    StopTransfer();
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        return false;
    }
    buffer_.clear();
    bufferPos_ = 0;
    position_ = offset;
    requestStart_ = offset;
    headersDone_ = false;
    transferDone_ = false;
    transferOk_ = false;
    status_ = 0;
    retryAfter_ = -1;
    contentRange_.clear();
    // Milliseconds are rounded up to whole seconds, with a minimum of one: 1500 ms gives 2 s and 0
    // ms gives 1 s.
    long stallSeconds =
        std::max<long>(1, static_cast<long>((request_.stallLimit.count() + 999) / 1000));
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    // Both the first request and any redirect are limited to http and https, with at most 5
    // redirects.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, stallSeconds);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!request_.cookie.empty()) {
        curl_easy_setopt(easy_, CURLOPT_COOKIE, request_.cookie.c_str());
    }
    // An answer counts as slow when it took more than twice the quickest answer seen plus the
    // margin. For example, with a quickest answer of 100 ms, anything over 200 ms plus the margin
    // is slow.
    const bool lastWasSlow = answerWait_ > 2 * quickestAnswer_ + kSlowAnswerMargin;
    // Seek, resume and 503 retries all come back to kFirstRangeBytes. Only a range that follows
    // one which answered quickly doubles, up to kLargestRangeBytes.
    rangeBytes_ = continuing && !lastWasSlow ? std::min(rangeBytes_ * 2, kLargestRangeBytes)
                                             : kFirstRangeBytes;
    // The range is inclusive: offset 1000 with 4096 bytes asks "1000-5095", and a known size of
    // 3000 clips it to "1000-2999".
    std::int64_t last = offset + rangeBytes_ - 1;
    if (size_ >= 0) {
        last = std::min(last, size_ - 1);
    }
    // The easy handle is new, but the multi handle keeps the connection.
    const std::string range = std::to_string(offset) + "-" + std::to_string(last);
    curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpStream::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpStream::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // The stall, idle and answer-time clocks all count from this request.
    lastActivity_ = std::chrono::steady_clock::now();
    lastRead_ = lastActivity_;
    requestTime_ = lastActivity_;
    // On failure easy_ stays set, and the next StopTransfer or the destructor frees it.
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

// Safe to call repeatedly: it does nothing once easy_ is null.
void HttpStream::StopTransfer() {
    if (easy_ != nullptr) {
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
}

// A 503 with a usable Retry-After asks for the same start again. Any other answer goes to
// TakeHead. The limit counts from the first ask: with a 30 s stall limit and Retry-After 10,
// retries continue while the next ask falls within 30 s of it.
bool HttpStream::WaitForHeaders() {
    const auto firstAsked = std::chrono::steady_clock::now();
    while (true) {
        if (!AwaitHead()) {
            return false;
        }
        if (status_ != 503 || retryAfter_ < 0) {
            return TakeHead();
        }
        // The server is still fetching these bytes and says when to ask
        // again: the same place once more, for a small range, as long as the
        // stall limit allows.
        const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(retryAfter_);
        if (again - firstAsked > request_.stallLimit) {
            Fail("the bytes were not there within the stall limit");
            return false;
        }
        // Sleeping in 50 ms steps lets a cancel take effect within about one step.
        while (std::chrono::steady_clock::now() < again) {
            if (Cancelled()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        if (!StartAt(requestStart_)) {
            Fail("cannot start the transfer");
            return false;
        }
    }
}

bool HttpStream::AwaitHead() {
    while (!headersDone_) {
        if (Cancelled()) {
            return false;
        }
        // Pump returns false once the transfer has ended, so a false here with no headers means
        // the transfer ended without a usable answer.
        if (!Pump() && !headersDone_) {
            Fail("the server gave no usable answer");
            return false;
        }
        if (Stalled()) {
            Fail("no answer within the stall limit");
            return false;
        }
    }
    return true;
}

bool HttpStream::TakeHead() {
    if (status_ == 416 && ContentRangeTotal(contentRange_) == requestStart_) {
        // Nothing from here on: an empty resource opened, or its end.
        size_ = requestStart_;
        transferDone_ = true;
        transferOk_ = true;
        return true;
    }
    if (status_ >= 400) {
        Fail("the server refused the request");
        return false;
    }
    // A 200 would send the body from byte 0, so past offset 0 only a 206 is accepted. At offset 0
    // a 200 takes its size from Content-Length, or -1 when that is unknown.
    if (requestStart_ > 0 && status_ != 206) {
        Fail("the server cannot serve a range");
        return false;
    }
    if (status_ == 206) {
        size_ = ContentRangeTotal(contentRange_);
    } else {
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        size_ = length >= 0 ? static_cast<std::int64_t>(length) : -1;
    }
    return true;
}

// Returns true while the transfer runs, and false once it is done or there is no handle. The body
// and header callbacks run inside curl_multi_perform.
bool HttpStream::Pump() {
    if (transferDone_ || easy_ == nullptr) {
        return false;
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            transferDone_ = true;
            transferOk_ = message->data.result == CURLE_OK;
            if (!transferOk_) {
                qCWarning(lcStream) << "transfer of" << request_.url.c_str()
                                    << "ended:" << curl_easy_strerror(message->data.result);
            }
        }
    }
    if (transferDone_) {
        return false;
    }
    // It waits on the sockets only when nothing is buffered, so a Read with bytes already in hand
    // is not held up for up to 50 ms.
    if (bufferPos_ >= buffer_.size()) {
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
    return true;
}

// Both callbacks update lastActivity_, so header lines alone also keep the stream from counting as
// stalled.
bool HttpStream::Stalled() const {
    return std::chrono::steady_clock::now() - lastActivity_ > request_.stallLimit;
}

// Only logs and marks the shared status; the transfer itself is left as is.
void HttpStream::Fail(const char* why) {
    qCWarning(lcStream) << "stream" << request_.url.c_str() << "failed:" << why;
    request_.status->failed = true;
}

// Returns the number of bytes copied, at most `size`; 0 at the end of the resource; -1 on failure
// or cancel.
std::int64_t HttpStream::Read(char* out, std::uint64_t size) {
    auto now = std::chrono::steady_clock::now();
    // A reader that stopped asking for a while (playback paused with a full
    // cache) may find its connection closed by the server: that is not the
    // stream's fault, so it resumes once from where it stopped.
    bool wasIdle = now - lastRead_ > request_.stallLimit;
    lastRead_ = now;
    while (bufferPos_ >= buffer_.size()) {
        buffer_.clear();
        bufferPos_ = 0;
        if (Cancelled()) {
            return -1;
        }
        if (transferDone_) {
            if (transferOk_ && size_ >= 0 && position_ >= size_) {
                return 0;
            }
            // A range that arrived whole and moved on: the next one. A range
            // that brought nothing is not asked for again.
            if (transferOk_ && status_ == 206 && position_ > requestStart_) {
                if (!ContinueAfterRange()) {
                    return -1;
                }
                continue;
            }
            // When no size is known, a transfer that ended well is the end of the stream.
            if (transferOk_ && size_ < 0) {
                return 0;
            }
            // A resume happens at most once per Read and only when the size is known. size_ is put
            // back afterwards because TakeHead overwrites it from the new response.
            if (wasIdle && size_ > 0) {
                wasIdle = false;
                qCInfo(lcStream) << "resuming" << request_.url.c_str() << "at" << position_;
                std::int64_t knownSize = size_;
                if (StartAt(position_) && WaitForHeaders()) {
                    size_ = knownSize;
                    continue;
                }
                return -1;
            }
            Fail(transferOk_ ? "ended before its length" : "transfer error");
            return -1;
        }
        // Pump's result is not needed: the loop checks transferDone_ again on its next pass.
        Pump();
        if (bufferPos_ >= buffer_.size() && !transferDone_ && Stalled()) {
            Fail("stalled");
            return -1;
        }
    }
    // For example, a request for 4096 bytes with 10000 buffered and bufferPos_ at 8000 copies
    // 2000.
    std::size_t n = std::min<std::size_t>(size, buffer_.size() - bufferPos_);
    std::memcpy(out, buffer_.data() + bufferPos_, n);
    bufferPos_ += n;
    position_ += static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

// The size must match the size already known: a known 1000000 followed by a total of 999999 fails.
bool HttpStream::ContinueAfterRange() {
    const std::int64_t knownSize = size_;
    if (!StartAt(position_, true) || !WaitForHeaders()) {
        return false;
    }
    if (knownSize >= 0 && size_ != knownSize) {
        Fail("the resource changed size");
        return false;
    }
    return true;
}

// Seeks ahead within the buffer only move bufferPos_: at position 100 with 50 bytes buffered, a
// seek to 130 adds 30. A backward seek always opens a new range.
std::int64_t HttpStream::Seek(std::int64_t offset) {
    if (offset < 0 || (size_ >= 0 && offset > size_)) {
        return -1;
    }
    std::int64_t buffered = static_cast<std::int64_t>(buffer_.size() - bufferPos_);
    if (offset >= position_ && offset <= position_ + buffered) {
        bufferPos_ += static_cast<std::size_t>(offset - position_);
        position_ = offset;
        return offset;
    }
    // A seek to exactly the end needs no request: the transfer is marked done and successful, so
    // the next Read returns 0.
    if (size_ >= 0 && offset == size_) {
        StopTransfer();
        buffer_.clear();
        bufferPos_ = 0;
        position_ = offset;
        transferDone_ = true;
        transferOk_ = true;
        return offset;
    }
    if (!StartAt(offset) || !WaitForHeaders()) {
        return -1;
    }
    return offset;
}

// Returning anything other than `n` makes libcurl end the transfer with a write error.
// bytesReceived counts only the bytes kept.
size_t HttpStream::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* stream = static_cast<HttpStream*>(self);
    std::size_t n = size * count;
    if (stream->Cancelled()) {
        return 0;  // aborts the transfer
    }
    // status_ is set only at the end of the headers, so the body of a 503 that is waiting for a
    // retry is also swallowed here.
    if (stream->status_ >= 400) {
        return n;  // an error page: the open fails on its status
    }
    stream->buffer_.append(data, n);
    stream->request_.status->bytesReceived += static_cast<std::int64_t>(n);
    stream->lastActivity_ = std::chrono::steady_clock::now();
    return n;
}

size_t HttpStream::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* stream = static_cast<HttpStream*>(self);
    std::size_t n = size * count;
    std::string_view line(data, n);
    stream->lastActivity_ = std::chrono::steady_clock::now();
    // A status line starts a new response, so range and retry values from a redirect's headers do
    // not carry over into the final answer.
    if (line.size() >= 5 && (line.substr(0, 5) == "HTTP/" || line.substr(0, 5) == "http/")) {
        stream->contentRange_.clear();  // a new response (after a redirect)
        stream->retryAfter_ = -1;
    } else if (auto range = HeaderValue(line, "Content-Range")) {
        stream->contentRange_.assign(*range);
    } else if (auto retry = HeaderValue(line, "Retry-After")) {
        stream->retryAfter_ = RetryAfterSeconds(*retry);
    } else if (IsHeaderBlockEnd(line)) {
        long code = 0;
        curl_easy_getinfo(stream->easy_, CURLINFO_RESPONSE_CODE, &code);
        // A redirect's headers are followed by the next response's.
        if (code < 300 || code >= 400) {
            stream->status_ = code;
            stream->headersDone_ = true;
            stream->answerWait_ = stream->lastActivity_ - stream->requestTime_;
            // quickestAnswer_ is a running minimum over every request this stream has made.
            stream->quickestAnswer_ = std::min(stream->quickestAnswer_, stream->answerWait_);
        }
    }
    return n;
}

}  // namespace zunvo::player

#include "update/file_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/deployment.h"
#include "platform/workers.h"

namespace zunvo::update {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kDefaultStallSeconds = 60;
constexpr long kMaxRedirects = 5;

long StallSeconds() {
    const char* value = std::getenv("ZUNVO_HTTP_STALL_SECONDS");
    if (value && *value) {
        char* end = nullptr;
        const long seconds = std::strtol(value, &end, 10);
        if (*end == '\0' && seconds > 0) {
            return seconds;
        }
    }
    return kDefaultStallSeconds;
}

// libcurl's global state, counted by libcurl itself, held for one transfer.
class CurlGlobalScope {
public:
    CurlGlobalScope() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
    ~CurlGlobalScope() {
        if (ok_) {
            curl_global_cleanup();
        }
    }
    CurlGlobalScope(const CurlGlobalScope&) = delete;
    CurlGlobalScope& operator=(const CurlGlobalScope&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    CURL* curl = nullptr;
    int fd = -1;
    std::int64_t received = 0;
    const DownloadProgress* progress = nullptr;
};

std::int64_t AnnouncedSize(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<Transfer*>(target);
    const std::size_t bytes = size * count;
    // A server that sends more than it announced is sending something else.
    const std::int64_t announced = AnnouncedSize(transfer.curl);
    if (announced >= 0 && transfer.received + static_cast<std::int64_t>(bytes) > announced) {
        return 0;
    }
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t written = write(transfer.fd, data + done, bytes - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;  // a write error ends the transfer
        }
        done += static_cast<std::size_t>(written);
    }
    transfer.received += static_cast<std::int64_t>(bytes);
    return bytes;
}

int OnProgress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(target);
    if (platform::ShutdownRequested()) {
        return 1;
    }
    if (transfer.progress && *transfer.progress &&
        !(*transfer.progress)(transfer.received, AnnouncedSize(transfer.curl))) {
        return 1;
    }
    return 0;
}

}  // namespace

FileDownloadResult DownloadToFile(const std::string& url, int fd,
                                  const DownloadProgress& progress) {
    FileDownloadResult result;
    CurlGlobalScope global;
    std::unique_ptr<CURL, EasyDeleter> curl(global.ok() ? curl_easy_init() : nullptr);
    if (!curl) {
        result.code = CURLE_FAILED_INIT;
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    Transfer transfer{curl.get(), fd, 0, &progress};
    std::unique_ptr<curl_slist, ListDeleter> connectTo;
    for (const std::string& entry : platform::ConnectToEntries()) {
        if (curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str())) {
            connectTo.release();
            connectTo.reset(grown);
        }
    }
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    if (connectTo) {
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds());
    const char* trace = std::getenv("ZUNVO_HTTP_TRACE");
    curl_easy_setopt(handle, CURLOPT_VERBOSE, trace && *trace ? 1L : 0L);

    const CURLcode code = curl_easy_perform(handle);
    result.code = code;
    result.received = transfer.received;
    result.announced = AnnouncedSize(handle);
    if (code != CURLE_OK) {
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    }
    return result;
}

}  // namespace zunvo::update

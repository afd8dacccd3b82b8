#include "update/file_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "online/http_client.h"
#include "platform/workers.h"

namespace zunvo::update {

namespace {

constexpr long kMaxRedirects = 5;

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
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
    HttpTransferBasics basics;  // before the handle, dropped after it
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        result.code = CURLE_FAILED_INIT;
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    Transfer transfer{curl.get(), fd, 0, &progress};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    basics.Apply(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Progress for the caller; it also aborts on shutdown.
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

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

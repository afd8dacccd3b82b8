#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zunvo::update {

// What one download into a file came to.
struct FileDownloadResult {
    int code = -1;                // libcurl's result: 0 when the transfer succeeded
    std::int64_t received = 0;    // bytes written to the file
    std::int64_t announced = -1;  // the size the server sent (Content-Length), -1 when none
    std::string error;            // libcurl's text when the transfer failed
};

// Told while bytes arrive: the bytes so far and the announced size (-1 when
// the server does not report one). Returning false stops the transfer.
using DownloadProgress = std::function<bool(std::int64_t received, std::int64_t total)>;

// Downloads an http or https address into the open file `fd`, on the calling
// thread. Redirects are followed (at most 5, http and https only); an error
// status (400 and up) fails the transfer instead of saving the error page;
// bytes beyond an announced size fail it too. Like every transfer of the
// program it connects where ZUNVO_CONNECT_TO says, gives up connecting after
// 30 s, ends when fewer than 1 byte/s arrives for 60 s
// (ZUNVO_HTTP_STALL_SECONDS shortens that) and ends when the program shuts
// down.
FileDownloadResult DownloadToFile(const std::string& url, int fd, const DownloadProgress& progress);

}  // namespace zunvo::update

#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace zunvo::service {

// Answers a GET for a file's bytes: the whole file (200) or the one byte
// range asked for (206 with Content-Range), or 416 for a range past the end.
// Accept-Ranges is always sent. The file is read and written out in large
// pieces, or, when paced, in pieces of a twentieth of a second's bytes, each
// sent once the time for the bytes before it has passed.
struct SendPace {
    std::uint64_t bytesPerSecond = 0;             // 0: as fast as the connection takes them
    const std::atomic<bool>* stopping = nullptr;  // once set, a paced reply ends early
};
void SendFile(const httplib::Request& req, httplib::Response& res,
              const std::filesystem::path& path, SendPace pace = {});

// A MIME type from a file name's extension.
std::string MediaType(const std::filesystem::path& path);

}  // namespace zunvo::service

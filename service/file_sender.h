#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// The bytes a GET asks for out of a resource of `size` bytes. Sets
// Accept-Ranges, the status and Content-Range on `res`; for a range past the
// end it sends the 416 reply itself and gives nothing.
struct SendSpan {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};
std::optional<SendSpan> StartRangeReply(const httplib::Request& req, httplib::Response& res,
                                        std::uint64_t size);

// The clock of one reply paced by SendPace: the bytes after the first `sent`
// ones go sent / bytesPerSecond seconds after the first ones did.
class SendPacer {
public:
    explicit SendPacer(SendPace pace) : pace_(pace) {}
    // Waits for the turn of the bytes after the first `sent`; at once when
    // unpaced. False when the service stops meanwhile.
    bool WaitForTurn(std::uint64_t sent);
    // The most to send at once: a twentieth of a second's bytes, at most
    // `largest`.
    std::size_t PieceBytes(std::size_t largest) const;

private:
    SendPace pace_;
    std::optional<std::chrono::steady_clock::time_point> start_;  // when the first bytes went
};

// A MIME type from a file name's extension.
std::string MediaType(const std::filesystem::path& path);

// A file's path and the folder it must lie in, both resolved through any
// links.
struct ResolvedPath {
    std::filesystem::path root;
    std::filesystem::path path;
    // The path from the folder, '/'-separated.
    std::string Relative() const { return path.lexically_relative(root).generic_string(); }
};
// `path` resolved, when it lies within `root` resolved; nothing when it lies
// elsewhere or either cannot be resolved.
std::optional<ResolvedPath> ResolveWithin(const std::filesystem::path& root,
                                          const std::filesystem::path& path);

}  // namespace zunvo::service

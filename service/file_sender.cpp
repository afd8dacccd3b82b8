#include "service/file_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "service/reply.h"
#include "service/url_codec.h"

namespace zunvo::service {

namespace {
constexpr std::size_t kPieceBytes = 1 << 20;
// A paced reply sleeps at most this long at a time, so it sees a stopping
// service soon.
constexpr std::chrono::milliseconds kLongestNap{100};

using Clock = std::chrono::steady_clock;

// An open file shared by the content provider's calls; closed when the
// reply is done.
struct OpenFile {
    int fd = -1;
    std::vector<char> buffer;
    ~OpenFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
};
}  // namespace

bool SendPacer::WaitForTurn(std::uint64_t sent) {
    if (pace_.bytesPerSecond == 0) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (!start_) {
        start_ = now;
    }
    const auto due =
        *start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(sent) / static_cast<double>(pace_.bytesPerSecond)));
    for (;;) {
        if (pace_.stopping && pace_.stopping->load()) {
            return false;
        }
        const Clock::time_point current = Clock::now();
        if (current >= due) {
            return true;
        }
        std::this_thread::sleep_until(std::min(due, current + kLongestNap));
    }
}

std::size_t SendPacer::PieceBytes(std::size_t largest) const {
    return pace_.bytesPerSecond == 0 ? largest
                                     : static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                           pace_.bytesPerSecond / 20, 1, largest));
}

std::optional<SendSpan> StartRangeReply(const httplib::Request& req, httplib::Response& res,
                                        std::uint64_t size) {
    res.set_header("Accept-Ranges", "bytes");
    ByteRange range =
        req.has_header("Range") ? ParseRange(req.get_header_value("Range"), size) : ByteRange{};
    switch (range.kind) {
        case ByteRange::Kind::kUnsatisfiable:
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            SendError(res, 416, "range not satisfiable");
            return std::nullopt;
        case ByteRange::Kind::kPartial:
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" +
                                                std::to_string(size));
            return SendSpan{range.first, range.Length()};
        case ByteRange::Kind::kWhole:
            break;
    }
    res.status = 200;
    return SendSpan{0, size};
}

std::optional<ResolvedPath> ResolveWithin(const std::filesystem::path& root,
                                          const std::filesystem::path& path) {
    std::error_code error;
    ResolvedPath resolved;
    resolved.root = std::filesystem::weakly_canonical(root, error);
    if (error) {
        return std::nullopt;
    }
    resolved.path = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    auto [rootEnd, pathIt] = std::mismatch(resolved.root.begin(), resolved.root.end(),
                                           resolved.path.begin(), resolved.path.end());
    if (rootEnd != resolved.root.end()) {
        return std::nullopt;
    }
    return resolved;
}

std::string MediaType(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> kTypes = {
        {".mp4", "video/mp4"},
        {".m4v", "video/mp4"},
        {".mkv", "video/x-matroska"},
        {".webm", "video/webm"},
        {".avi", "video/x-msvideo"},
        {".mov", "video/quicktime"},
        {".ts", "video/mp2t"},
        {".flv", "video/x-flv"},
        {".mpg", "video/mpeg"},
        {".mpeg", "video/mpeg"},
        {".ogv", "video/ogg"},
        {".mp3", "audio/mpeg"},
        {".m4a", "audio/mp4"},
        {".flac", "audio/flac"},
        {".srt", "application/x-subrip"},
        {".torrent", "application/x-bittorrent"}};
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = kTypes.find(extension);
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void SendFile(const httplib::Request& req, httplib::Response& res,
              const std::filesystem::path& path, SendPace pace) {
    // Read with pread rather than mapped: a file cut short while it is
    // being sent then ends that one reply instead of the whole service.
    auto file = std::make_shared<OpenFile>();
    file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file->fd < 0 || fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SendError(res, 404, "file not found");
        return;
    }
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    auto span = StartRangeReply(req, res, static_cast<std::uint64_t>(info.st_size));
    if (!span) {
        return;
    }
    const std::uint64_t first = span->first;
    const std::uint64_t length = span->length;
    if (length == 0) {
        res.set_content("", MediaType(path));
        return;
    }
    auto pacer = std::make_shared<SendPacer>(pace);
    const std::size_t largestPiece = pacer->PieceBytes(kPieceBytes);
    res.set_content_provider(
        length, MediaType(path),
        [file, pacer, first, length, largestPiece](std::size_t offset, std::size_t,
                                                   httplib::DataSink& sink) {
            if (!pacer->WaitForTurn(offset)) {
                return false;  // the service is stopping: end this reply
            }
            if (file->buffer.empty()) {
                file->buffer.resize(largestPiece);
            }
            std::size_t piece = std::min<std::size_t>(largestPiece, length - offset);
            ssize_t got =
                pread(file->fd, file->buffer.data(), piece, static_cast<off_t>(first + offset));
            if (got <= 0) {
                return false;  // the file shrank or cannot be read: end this reply
            }
            return sink.write(file->buffer.data(), static_cast<std::size_t>(got));
        });
}

}  // namespace zunvo::service

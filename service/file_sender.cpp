#include "service/file_sender.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "service/reply.h"
#include "service/url_codec.h"

namespace zunvo::service {

namespace {
constexpr std::size_t kPieceBytes = 1 << 20;

struct Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping() {
        if (address != MAP_FAILED) {
            munmap(address, size);
        }
    }
};
}  // namespace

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
              const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SendError(res, 404, "file not found");
        return;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        SendError(res, 404, "file not found");
        return;
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->size = static_cast<std::size_t>(info.st_size);
    if (mapping->size > 0) {
        mapping->address = mmap(nullptr, mapping->size, PROT_READ, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (mapping->size > 0 && mapping->address == MAP_FAILED) {
        SendError(res, 500, "cannot read file");
        return;
    }
    if (mapping->size > 0) {
        madvise(mapping->address, mapping->size, MADV_SEQUENTIAL);
    }

    res.set_header("Accept-Ranges", "bytes");
    const std::uint64_t size = mapping->size;
    ByteRange range =
        req.has_header("Range") ? ParseRange(req.get_header_value("Range"), size) : ByteRange{};
    std::uint64_t first = 0;
    std::uint64_t length = size;
    switch (range.kind) {
        case ByteRange::Kind::kUnsatisfiable:
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            SendError(res, 416, "range not satisfiable");
            return;
        case ByteRange::Kind::kPartial:
            first = range.first;
            length = range.Length();
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" +
                                                std::to_string(size));
            break;
        case ByteRange::Kind::kWhole:
            res.status = 200;
            break;
    }
    if (length == 0) {
        res.set_content("", MediaType(path));
        return;
    }
    const char* base = static_cast<const char*>(mapping->address) + first;
    res.set_content_provider(
        length, MediaType(path),
        [mapping, base, length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            std::size_t piece = std::min<std::size_t>(kPieceBytes, length - offset);
            return sink.write(base + offset, piece);
        });
}

}  // namespace zunvo::service

// The engine's stream reader on arbitrary header lines from a server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    // Its result is unused; the call only has to survive any line.
    zunvo::player::IsHeaderBlockEnd(line);
    if (auto value = zunvo::player::HeaderValue(line, "Content-Range")) {
        if (value->size() > line.size()) {
            std::abort();
        }
        if (zunvo::player::ContentRangeTotal(*value) < -1) {
            std::abort();
        }
    }
    // A total below -1 is refused both from the extracted value and from the raw line.
    if (zunvo::player::ContentRangeTotal(line) < -1) {
        std::abort();
    }
    const int retry = zunvo::player::RetryAfterSeconds(line);
    // Any line must give a retry between -1 and 10 seconds.
    if (retry < -1 || retry > 10) {
        std::abort();
    }
    return 0;
}

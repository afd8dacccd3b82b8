/*
 * Encodes and parses the one request sent over an instance connection: a 24-byte Header copied
 * byte for byte in host layout, followed by count payload bytes. The receiver passes its whole
 * buffer on each arrival, and the parser reports whether to wait, refuse or act. Both directions
 * use the same struct, so sender and receiver share one layout and byte order.
 */
#include "platform/instance_request.h"

#include <algorithm>
#include <cstring>

namespace zunvo::platform {

namespace {
constexpr char kTag[4] = {'Z', 'V', 'I', 'C'};

// Fields of 4+4+8+4+4 bytes put dwData at offset 8, aligned, so there is no padding; the
// static_assert pins the 24.
struct Header {
    char tag[4];
    std::uint32_t kind;
    std::uint64_t dwData;
    std::uint32_t count;
    std::uint32_t reserved;
};
static_assert(sizeof(Header) == kInstanceHeaderSize);

// The raw value is checked before the cast, so an InstanceRequest never carries an unlisted kind.
bool IsKnownKind(std::uint32_t kind) {
    return kind == static_cast<std::uint32_t>(InstanceRequestKind::kShowMain) ||
           kind == static_cast<std::uint32_t>(InstanceRequestKind::kCopyData) ||
           kind == static_cast<std::uint32_t>(InstanceRequestKind::kClose) ||
           kind == static_cast<std::uint32_t>(InstanceRequestKind::kQuit);
}
}  // namespace

InstanceParse ParseInstanceRequest(std::string_view bytes, InstanceRequest* request) {
    if (bytes.empty()) {
        return InstanceParse::kIncomplete;
    }
    // A wrong tag is refused as soon as it shows, not after 24 bytes.
    if (std::memcmp(bytes.data(), kTag, std::min(bytes.size(), sizeof kTag)) != 0) {
        return InstanceParse::kInvalid;
    }
    if (bytes.size() < sizeof(Header)) {
        return InstanceParse::kIncomplete;
    }
    Header header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    // count is bounded before total is computed, so total stays at most 24 bytes plus 16 MiB. A
    // sender cannot make the receiver wait for more than that.
    if (!IsKnownKind(header.kind) || header.count > kMaxInstanceData || header.reserved != 0) {
        return InstanceParse::kInvalid;
    }
    const std::size_t total = sizeof header + header.count;
    if (bytes.size() < total) {
        return InstanceParse::kIncomplete;
    }
    if (bytes.size() > total) {
        return InstanceParse::kInvalid;  // one request per connection
    }
    if (request) {
        request->kind = static_cast<InstanceRequestKind>(header.kind);
        request->dwData = header.dwData;
        // A view into the caller's bytes, valid only while that buffer is unchanged.
        request->data = bytes.substr(sizeof header, header.count);
    }
    return InstanceParse::kComplete;
}

std::string EncodeInstanceRequest(InstanceRequestKind kind, std::uint64_t dwData,
                                  std::string_view data) {
    // Exchange treats the empty result as a failure to send.
    if (data.size() > kMaxInstanceData) {
        return {};
    }
    Header header{};
    std::memcpy(header.tag, kTag, sizeof kTag);
    header.kind = static_cast<std::uint32_t>(kind);
    header.dwData = dwData;
    // The cast cannot truncate, since size was checked against kMaxInstanceData. The reserved
    // field stays zero from Header{}.
    header.count = static_cast<std::uint32_t>(data.size());
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(data);
    return bytes;
}

}  // namespace zunvo::platform

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zunvo::platform {

// The one request a sender makes per connection to a running instance: a
// 24-byte header ("ZVIC", kind, dwData, byte count, zero) and the bytes. The
// answer is the handler's result as 8 bytes.
// kQuit ends the instance whatever its close setting says (the updater uses it
// before it replaces the program); its answer is the instance's process id.
enum class InstanceRequestKind : std::uint32_t {
    kShowMain = 1,
    kCopyData = 2,
    kClose = 3,
    kQuit = 4
};

// More than any command line; a bigger request is refused unread.
inline constexpr std::uint32_t kMaxInstanceData = 16u << 20;
inline constexpr std::size_t kInstanceHeaderSize = 24;

struct InstanceRequest {
    InstanceRequestKind kind;
    std::uint64_t dwData;
    std::string_view data;  // points into the parsed bytes
};

enum class InstanceParse { kIncomplete, kInvalid, kComplete };

// Reads what arrived so far. kIncomplete: wait for more; kInvalid: not a
// request (wrong tag, unknown kind, too big, bytes after the request).
InstanceParse ParseInstanceRequest(std::string_view bytes, InstanceRequest* request);
// The bytes a sender writes; empty when `data` is too big.
std::string EncodeInstanceRequest(InstanceRequestKind kind, std::uint64_t dwData,
                                  std::string_view data);

}  // namespace zunvo::platform

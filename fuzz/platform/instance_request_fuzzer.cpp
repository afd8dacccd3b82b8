// Requests arriving at a running instance from any local process: parsing
// never crashes, and a complete request encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/instance_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunvo::platform;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    InstanceRequest request{};
    if (ParseInstanceRequest(bytes, &request) == InstanceParse::kComplete) {
        if (EncodeInstanceRequest(request.kind, request.dwData, request.data) != bytes) {
            std::abort();
        }
    }
    return 0;
}

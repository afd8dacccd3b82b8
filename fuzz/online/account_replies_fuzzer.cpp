// Login and user-info replies come from the network: any bytes must give a
// reply or none, never a crash or a hang. Both parsers take the same texts
// (one whole JSON object), so they agree on which texts are replies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/account_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto login = zunvo::online::ParseLoginReply(body);
    const auto info = zunvo::online::ParseUserInfoReply(body);
    if (login.has_value() != info.has_value()) {
        __builtin_trap();
    }
    if (login && login->uid && login->uid->size() > size) {
        __builtin_trap();
    }
    return 0;
}

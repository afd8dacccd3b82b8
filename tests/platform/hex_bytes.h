#pragma once

#include <string>
#include <string_view>

namespace zunvo::test {

// Bytes as lower-case hexadecimal, two digits a byte: how the instance-channel
// tests carry raw bytes over a command line and a peer's printed output.
inline std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

}  // namespace zunvo::test

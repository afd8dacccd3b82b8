#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zunvo::service {

// Fills `data` with bytes from the kernel's random source, waiting for it
// when it is not yet seeded. Throws std::runtime_error("no random bytes for
// <purpose>") when the source fails.
void FillRandomBytes(std::uint8_t* data, std::size_t size, std::string_view purpose);

}  // namespace zunvo::service

#include "service/random_bytes.h"

#include <sys/random.h>

#include <stdexcept>
#include <string>

namespace zunvo::service {

void FillRandomBytes(std::uint8_t* data, std::size_t size, std::string_view purpose) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(data + filled, size - filled, 0);
        if (got <= 0) {
            throw std::runtime_error("no random bytes for " + std::string(purpose));
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace zunvo::service

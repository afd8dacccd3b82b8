// A stand-in engine module whose XL_Init reports failure.

#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t XL_Init() {
    return 0;
}

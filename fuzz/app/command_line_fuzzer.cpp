// The client's one argument comes from whatever started it (a browser, a file
// manager, a second start): any bytes must give an argument or none, never a
// crash, and stripping never grows the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const char* argv[] = {"zunvo", raw.c_str(), nullptr};
    const auto argument = zunvo::app::ArgumentFromCommandLine(2, argv);
    if (argument && argument->size() > raw.size()) {
        __builtin_trap();
    }
    return 0;
}

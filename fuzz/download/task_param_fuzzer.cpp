// The engine's reading of the task records on arbitrary input: fields from
// the fuzzer's strings (through the filling helpers) and records copied byte
// for byte (fields without a terminator, lone surrogates, any bytes).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>

#include "download/task_records.h"
#include "platform/text.h"
#include "task_request.h"

namespace {

void ReadBoth(const zunvo::download::TaskParam& param) {
    std::string why;
    if (auto request = zunvo::xldl::ReadCreateTaskParam(param, &why)) {
        // What the engine relies on for every usable record.
        if (request->fileName.find('/') != std::string::npos || request->folder.empty() ||
            request->folder.front() != '/' ||
            request->cookies.find_first_of("\r\n") != std::string::npos) {
            __builtin_trap();
        }
    }
    if (auto location = zunvo::xldl::ReadDelTempFileParam(param)) {
        if (location->fileName.find('/') != std::string::npos || location->fileName == ".." ||
            location->path().compare(0, location->folder.size(), location->folder) != 0) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zunvo::download::TaskParam;
    FuzzedDataProvider provider(data, size);
    const bool raw = provider.ConsumeBool();
    auto param = std::make_unique<TaskParam>();
    if (raw) {
        std::memset(param.get(), 0, sizeof(TaskParam));
        const std::string bytes = provider.ConsumeRemainingBytesAsString();
        // Spread the input over the text fields so short inputs reach them all.
        const std::size_t offsets[] = {4, 8340, 16532, 17572};
        const std::size_t limits[] = {4168, 8192, 520, 520};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t start = bytes.size() * i / 4;
            const std::size_t length = std::min(bytes.size() * (i + 1) / 4 - start, limits[i]);
            std::memcpy(reinterpret_cast<char*>(param.get()) + offsets[i], bytes.data() + start,
                        length);
        }
    } else {
        using zunvo::platform::Utf8ToUtf16;
        const std::string url = provider.ConsumeRandomLengthString(5000);
        const std::string cookies = provider.ConsumeRandomLengthString(9000);
        const std::string name = provider.ConsumeRandomLengthString(600);
        const std::string folder = provider.ConsumeRemainingBytesAsString();
        zunvo::download::FillCreateTaskParam(*param, Utf8ToUtf16(url), Utf8ToUtf16(cookies),
                                             Utf8ToUtf16(name), Utf8ToUtf16(folder));
    }
    ReadBoth(*param);
    return 0;
}

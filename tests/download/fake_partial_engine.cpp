// A stand-in engine module that exports only some of the entry points, to
// check that the binding loads it, leaves the others null and skips them.

#include <atomic>
#include <cstdint>

#include "download/xl_api.h"

namespace {
std::atomic<int> gStartCalls{0};
std::atomic<int> gQueryCalls{0};
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT std::int32_t XL_Init() {
    return 1;
}
FAKE_EXPORT std::int32_t XL_UnInit() {
    return 1;
}
FAKE_EXPORT std::int32_t XL_StartTask(zunvo::download::XL_TaskHandle) {
    ++gStartCalls;
    return 1;
}
FAKE_EXPORT std::int32_t XL_QueryTaskInfoEx(zunvo::download::XL_TaskHandle,
                                            zunvo::download::TaskInfo* info) {
    ++gQueryCalls;
    info->state = zunvo::download::kXlTaskPaused;
    return 1;
}

// Read by the test through the loader.
FAKE_EXPORT int FakeEngineStartCalls() {
    return gStartCalls;
}
FAKE_EXPORT int FakeEngineQueryCalls() {
    return gQueryCalls;
}

// The entry points of the download engine module, with C linkage. They reach
// the one engine of the process through a reader-writer lock: XL_Init and
// XL_UnInit replace it, every other call only uses it.

#include <memory>
#include <shared_mutex>
#include <string>
#include <type_traits>

#include "aria2_engine.h"
#include "download/task_records.h"
#include "platform/text.h"

namespace dl = zunvo::download;
using zunvo::xldl::Aria2Engine;
using zunvo::xldl::TaskStatus;

namespace {

// A null gEngine means the engine is not started or has been stopped. It is read or replaced only
// while gEngineLock is held.
std::shared_mutex gEngineLock;
std::unique_ptr<Aria2Engine> gEngine;

std::u16string TextOrEmpty(const char16_t* text) {
    return text ? std::u16string(text) : u"";
}

void FillTaskInfo(const TaskStatus& status, dl::TaskInfo* info) {
    info->state = status.state;
    dl::SetTaskInfoFileName(*info, status.fileName);
    info->downloadedBytes = status.downloadedBytes;
    info->fraction = status.fraction;
    info->failureReason = status.failureReason;
    info->totalBytes = status.totalBytes;
    info->bytesPerSecond = status.bytesPerSecond;
}

// Returns 1 only when an engine exists and knows the task. In every other case except a null
// `info`, `info` is still filled, with the failed state and a reason that tells a stopped engine
// from an unknown task.
std::int32_t QueryTask(dl::XL_TaskHandle task, dl::TaskInfo* info) {
    if (!info) {
        return 0;
    }
    TaskStatus status;
    // The shared lock lasts until return, so XL_UnInit cannot take the engine away while Query
    // runs.
    std::shared_lock lock(gEngineLock);
    if (!gEngine) {
        status.state = dl::kXlTaskFailed;
        status.failureReason = dl::kXlReasonEngineStopped;
        FillTaskInfo(status, info);
        return 0;
    }
    if (!gEngine->Query(task, &status)) {
        status.state = dl::kXlTaskFailed;
        status.failureReason = dl::kXlReasonNoSuchTask;
        FillTaskInfo(status, info);
        return 0;
    }
    FillTaskInfo(status, info);
    return 1;
}

// Yields 1 only when an engine exists and `call` returns true. The shared lock is held for the
// whole call, so `call` must not reach XL_Init or XL_UnInit: std::shared_mutex cannot be taken
// exclusively by a thread that already holds it shared.
template <typename Call>
std::int32_t WithEngine(Call call) {
    std::shared_lock lock(gEngineLock);
    return gEngine && call(*gEngine) ? 1 : 0;
}

}  // namespace

// extern "C" gives the exports unmangled names, and default visibility keeps them exported even
// when the module hides its symbols by default.
#define XL_EXPORT extern "C" __attribute__((visibility("default")))

// A second call while an engine runs returns 1 without restarting it. The error text from Start is
// dropped, and a failed start leaves gEngine null, so a later call tries again.
XL_EXPORT std::int32_t XL_Init() {
    std::unique_lock lock(gEngineLock);
    if (!gEngine) {
        std::string error;
        gEngine = Aria2Engine::Start(&error);
    }
    return gEngine ? 1 : 0;
}

// Taking the engine under the exclusive lock waits until every call holding the shared lock has
// finished. Returns 1 even when no engine was running.
XL_EXPORT std::int32_t XL_UnInit() {
    std::unique_ptr<Aria2Engine> engine;
    {
        std::unique_lock lock(gEngineLock);
        engine = std::move(gEngine);
    }
    // Stopped outside the lock: calls made meanwhile find no engine.
    engine.reset();
    return 1;
}

// Gives kNoTask for a null record or when no engine is running.
XL_EXPORT dl::XL_TaskHandle XL_CreateTask(const dl::TaskParam* param) {
    if (!param) {
        return dl::kNoTask;
    }
    std::shared_lock lock(gEngineLock);
    return gEngine ? gEngine->CreateTask(*param) : dl::kNoTask;
}

XL_EXPORT std::int32_t XL_DeleteTask(dl::XL_TaskHandle task) {
    return WithEngine([task](Aria2Engine& e) { return e.DeleteTask(task); });
}

XL_EXPORT std::int32_t XL_StartTask(dl::XL_TaskHandle task) {
    return WithEngine([task](Aria2Engine& e) { return e.StartTask(task); });
}

XL_EXPORT std::int32_t XL_StopTask(dl::XL_TaskHandle task) {
    return WithEngine([task](Aria2Engine& e) { return e.StopTask(task); });
}

XL_EXPORT std::int32_t XL_QueryTaskInfo(dl::XL_TaskHandle task, dl::TaskInfo* info) {
    return QueryTask(task, info);
}

XL_EXPORT std::int32_t XL_QueryTaskInfoEx(dl::XL_TaskHandle task, dl::TaskInfo* info) {
    return QueryTask(task, info);
}

XL_EXPORT void XL_SetSpeedLimit(std::int32_t kibPerSecond) {
    // For example 512 becomes "512K". Zero or a negative value becomes "0", which aria2 takes as
    // no limit.
    const std::string limit = kibPerSecond > 0 ? std::to_string(kibPerSecond) + "K" : "0";
    // The lambda always returns true, so the result only says whether an engine existed, and it is
    // dropped because this export returns nothing.
    WithEngine([&](Aria2Engine& e) {
        e.SetGlobalOption("max-overall-download-limit", limit);
        return true;
    });
}

// The second argument is ignored.
XL_EXPORT void XL_SetUploadSpeedLimit(std::int32_t kibPerSecond, std::int32_t) {
    const std::string limit = kibPerSecond > 0 ? std::to_string(kibPerSecond) + "K" : "0";
    WithEngine([&](Aria2Engine& e) {
        e.SetGlobalOption("max-overall-upload-limit", limit);
        return true;
    });
}

// Returns 0 for a null record, when no engine is running, or when the engine's DelTempFile fails.
XL_EXPORT std::int32_t XL_DelTempFile(const dl::TaskParam* param) {
    if (!param) {
        return 0;
    }
    return WithEngine([param](Aria2Engine& e) { return e.DelTempFile(*param); });
}

XL_EXPORT std::int32_t XL_SetProxy(const char16_t* proxyUrl) {
    const std::string proxy = zunvo::platform::Utf16ToUtf8(TextOrEmpty(proxyUrl));
    const bool usable =
        proxy.empty() || proxy.rfind("http://", 0) == 0 || proxy.rfind("https://", 0) == 0;
    if (!usable || proxy.find_first_of("\r\n") != std::string::npos) {
        return 0;
    }
    return WithEngine([&](Aria2Engine& e) {
        e.SetGlobalOption("all-proxy", proxy);
        return true;
    });
}

// An empty agent or one holding a line break is ignored without any sign to the caller.
XL_EXPORT void XL_SetUserAgent(const char16_t* userAgent) {
    std::string agent = zunvo::platform::Utf16ToUtf8(TextOrEmpty(userAgent));
    if (agent.empty() || agent.find_first_of("\r\n") != std::string::npos) {
        return;
    }
    WithEngine([&](Aria2Engine& e) {
        e.SetGlobalOption("user-agent", agent);
        return true;
    });
}

// Always 0, and the size output is not written.
XL_EXPORT std::int32_t XL_GetFileSizeWithUrl(const char16_t*, std::int64_t*) {
    return 0;
}

// Always 0. When the buffer has room, it gets an empty string so the caller does not read stale
// text.
XL_EXPORT std::int32_t XL_ParseThunderPrivateUrl(const char16_t*, char16_t* url,
                                                 std::int32_t urlUnits) {
    if (url && urlUnits > 0) {
        url[0] = u'\0';
    }
    return 0;
}

// Accepts the call, stores nothing and returns 0.
XL_EXPORT std::int32_t XL_SetAdditionInfo(dl::XL_TaskHandle, const void*, std::int32_t) {
    return 0;
}

// Accepts the call, stores nothing and returns 0.
XL_EXPORT std::int32_t XL_SetFileIdAndSize(dl::XL_TaskHandle, const char*, std::int64_t) {
    return 0;
}

// Each export has exactly the type the client's table expects.
static_assert(std::is_same_v<decltype(&XL_Init), dl::XL_InitFn>);
static_assert(std::is_same_v<decltype(&XL_UnInit), dl::XL_UnInitFn>);
static_assert(std::is_same_v<decltype(&XL_CreateTask), dl::XL_CreateTaskFn>);
static_assert(std::is_same_v<decltype(&XL_DeleteTask), dl::XL_DeleteTaskFn>);
static_assert(std::is_same_v<decltype(&XL_StartTask), dl::XL_StartTaskFn>);
static_assert(std::is_same_v<decltype(&XL_StopTask), dl::XL_StopTaskFn>);
static_assert(std::is_same_v<decltype(&XL_QueryTaskInfo), dl::XL_QueryTaskInfoFn>);
static_assert(std::is_same_v<decltype(&XL_QueryTaskInfoEx), dl::XL_QueryTaskInfoExFn>);
static_assert(std::is_same_v<decltype(&XL_SetSpeedLimit), dl::XL_SetSpeedLimitFn>);
static_assert(std::is_same_v<decltype(&XL_SetUploadSpeedLimit), dl::XL_SetUploadSpeedLimitFn>);
static_assert(std::is_same_v<decltype(&XL_DelTempFile), dl::XL_DelTempFileFn>);
static_assert(std::is_same_v<decltype(&XL_SetProxy), dl::XL_SetProxyFn>);
static_assert(std::is_same_v<decltype(&XL_SetUserAgent), dl::XL_SetUserAgentFn>);
static_assert(std::is_same_v<decltype(&XL_GetFileSizeWithUrl), dl::XL_GetFileSizeWithUrlFn>);
static_assert(
    std::is_same_v<decltype(&XL_ParseThunderPrivateUrl), dl::XL_ParseThunderPrivateUrlFn>);
static_assert(std::is_same_v<decltype(&XL_SetAdditionInfo), dl::XL_SetAdditionInfoFn>);
static_assert(std::is_same_v<decltype(&XL_SetFileIdAndSize), dl::XL_SetFileIdAndSizeFn>);

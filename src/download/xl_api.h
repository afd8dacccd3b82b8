#pragma once

// The contract between the client and the download engine module: the
// C-linkage entry points (their function types), the task handle, the two
// records that cross the boundary byte for byte, and the state codes the
// engine reports. Both sides compile against this header; the module exports
// the entry points with exactly these types.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace zunvo::download {

// The engine module's file name in the program folder.
inline constexpr char kDownloadModuleName[] = "libxldl.so";
// The error raised when the module cannot be loaded.
inline constexpr char kDownloadModuleLoadError[] = "can not load libxldl.so";

// A task handle as returned by XL_CreateTask; 0 stands for no task.
using XL_TaskHandle = std::uint32_t;
inline constexpr XL_TaskHandle kNoTask = 0;

// ---------------------------------------------------------------------------
// State codes in TaskInfo::state.
//
// 4 and 1 are the only codes that end a task for the client and both mean
// "the file is complete"; this engine reports 4. Every other code means the
// task is still in the engine's hands, except kXlTaskFailed, which this engine
// reports (never 4 or 1) when a download cannot finish: the server is gone or
// answers with an error, a write fails (disk full), the task's parameters are
// unusable, the handle names no task, or the engine is not running. A failed
// task stays failed (starting it again changes nothing); the download manager
// shows it as failed and frees its slot. TaskInfo::failureReason says why.
inline constexpr std::int32_t kXlTaskNew = 0;          // created, never started
inline constexpr std::int32_t kXlTaskCompleteAlt = 1;  // complete (accepted, not reported)
inline constexpr std::int32_t kXlTaskRunning = 2;      // started: connecting or receiving
inline constexpr std::int32_t kXlTaskPaused = 3;       // stopped by XL_StopTask
inline constexpr std::int32_t kXlTaskComplete = 4;     // the whole file is written
inline constexpr std::int32_t kXlTaskFailed = -1;      // will not finish; see failureReason

// The value the client writes into TaskInfo::state before every query.
inline constexpr std::int32_t kXlQueryStatePreset = 2;

inline constexpr bool IsTaskFinishedState(std::int32_t state) {
    return state == kXlTaskComplete || state == kXlTaskCompleteAlt;
}

// TaskInfo::failureReason for a failed task: a positive value is the
// transfer's own error code (1 unknown, 2 time out, 3 resource not found,
// 4 not found too often, 6 network problem, 9 not enough disk space, 16/17 file creation/IO error,
// 22 bad HTTP response, 24 HTTP authorisation failed ...); the negative
// values below are the engine's own.
inline constexpr std::int32_t kXlReasonNone = 0;
inline constexpr std::int32_t kXlReasonNoSuchTask = -1;     // handle unknown or deleted
inline constexpr std::int32_t kXlReasonBadParameters = -2;  // address, name or folder unusable
inline constexpr std::int32_t kXlReasonRejected = -3;       // the transfer refused the task
inline constexpr std::int32_t kXlReasonEngineStopped = -4;  // XL_UnInit ran, or XL_Init did not

// ---------------------------------------------------------------------------
// TaskParam: the task-creation record, 26,564 bytes, naturally aligned (every
// field sits on a 4-byte boundary). Text fields are NUL-terminated UTF-16.
// The client zero-fills the whole record and writes only the fields below
// that it sets; TaskParam's helpers in task_records.h do exactly that.
struct TaskParam {
    std::int32_t word0;            // left 0
    char16_t url[2084];            // the source address
    char16_t referer[2084];        // left empty
    char16_t cookies[4096];        // cookie text sent with every request ("FTN5K=...")
    char16_t fileName[260];        // the file name to save under
    char16_t reserved1[260];       // left empty
    char16_t folder[260];          // the destination folder
    std::int32_t word18092;        // 0
    std::int32_t word18096;        // set to 0
    std::uint8_t reserved2[128];   // left zero
    std::uint8_t reserved3[128];   // left zero
    std::int32_t word18356;        // set to 0
    std::int32_t word18360;        // set to kTaskParamWord18360
    std::int32_t word18364;        // set to 0
    std::int32_t word18368;        // set to kTaskParamWord18368
    std::uint8_t reserved4[8192];  // left zero
};

inline constexpr std::int32_t kTaskParamWord18360 = 5;
inline constexpr std::int32_t kTaskParamWord18368 = 1;

static_assert(sizeof(TaskParam) == 26564);
static_assert(offsetof(TaskParam, url) == 4);
static_assert(offsetof(TaskParam, referer) == 4172);
static_assert(offsetof(TaskParam, cookies) == 8340);
static_assert(offsetof(TaskParam, fileName) == 16532);
static_assert(offsetof(TaskParam, reserved1) == 17052);
static_assert(offsetof(TaskParam, folder) == 17572);
static_assert(offsetof(TaskParam, word18092) == 18092);
static_assert(offsetof(TaskParam, word18096) == 18096);
static_assert(offsetof(TaskParam, reserved2) == 18100);
static_assert(offsetof(TaskParam, reserved3) == 18228);
static_assert(offsetof(TaskParam, word18356) == 18356);
static_assert(offsetof(TaskParam, word18360) == 18360);
static_assert(offsetof(TaskParam, word18364) == 18364);
static_assert(offsetof(TaskParam, word18368) == 18368);
static_assert(offsetof(TaskParam, reserved4) == 18372);

// ---------------------------------------------------------------------------
// TaskInfo: the task-status record, 1,429 bytes, byte-packed. The client
// zero-fills it and presets the state before every query; the engine fills
// the rest. Members of a packed record may sit at any address: read the text
// through the helpers in task_records.h rather than by pointer.
#pragma pack(push, 1)
struct TaskInfo {
    std::int32_t state;             // one of the state codes above
    std::int32_t word4;             // 0 before the query; not read
    char16_t fileName[260];         // file being written in the destination folder
    std::uint8_t engineArea1[528];  // engine's
    std::int64_t downloadedBytes;   // bytes downloaded so far
    float fraction;                 // 0.0 to 1.0
    // The rest is the engine's; the client only zeroes it. This engine
    // reports there:
    std::int32_t failureReason;   // why a failed task failed (kXlReason..., or the transfer's code)
    std::int64_t totalBytes;      // the file's full size, 0 while unknown
    std::int32_t bytesPerSecond;  // current download speed
    std::uint8_t engineArea2[345];
};
#pragma pack(pop)

static_assert(sizeof(TaskInfo) == 1429);
static_assert(offsetof(TaskInfo, state) == 0);
static_assert(offsetof(TaskInfo, word4) == 4);
static_assert(offsetof(TaskInfo, fileName) == 8);
static_assert(offsetof(TaskInfo, downloadedBytes) == 1056);
static_assert(offsetof(TaskInfo, fraction) == 1064);
static_assert(offsetof(TaskInfo, failureReason) == 1068);
static_assert(sizeof(float) == 4);

// ---------------------------------------------------------------------------
// The seventeen entry points, in the order the client looks them up. Results
// are 1 for success and 0 for failure unless said otherwise.
extern "C" {
// Starts the engine; non-zero when it is ready.
using XL_InitFn = std::int32_t (*)();
// Stops every download (keeping partial files resumable) and the engine.
using XL_UnInitFn = std::int32_t (*)();
// Queues a download that waits for XL_StartTask; the task's handle, or 0 for
// a null record or an engine that is not running.
using XL_CreateTaskFn = XL_TaskHandle (*)(const TaskParam* param);
// Removes the task; its handle is not valid afterwards.
using XL_DeleteTaskFn = std::int32_t (*)(XL_TaskHandle task);
// Starts or resumes the task (a resumed download continues where it stopped).
using XL_StartTaskFn = std::int32_t (*)(XL_TaskHandle task);
// Pauses the task.
using XL_StopTaskFn = std::int32_t (*)(XL_TaskHandle task);
// Both fill `info` with the task's status; 0 (with state kXlTaskFailed and
// reason kXlReasonNoSuchTask) for an unknown handle.
using XL_QueryTaskInfoFn = std::int32_t (*)(XL_TaskHandle task, TaskInfo* info);
using XL_QueryTaskInfoExFn = std::int32_t (*)(XL_TaskHandle task, TaskInfo* info);
// Overall download limit in KiB/s; 0 or less lifts it.
using XL_SetSpeedLimitFn = void (*)(std::int32_t kibPerSecond);
// Overall upload limit in KiB/s (the second value is accepted and unused).
using XL_SetUploadSpeedLimitFn = void (*)(std::int32_t kibPerSecond, std::int32_t unused);
// Removes the partial file and control file of an unfinished download named
// by the record's file name and folder; never a finished file.
using XL_DelTempFileFn = std::int32_t (*)(const TaskParam* param);
// Proxy for later tasks ("http://host:port"); empty or null for none.
using XL_SetProxyFn = std::int32_t (*)(const char16_t* proxyUrl);
// User-Agent header for later requests.
using XL_SetUserAgentFn = void (*)(const char16_t* userAgent);
// Not supported by this engine: returns 0 and leaves `size` untouched.
using XL_GetFileSizeWithUrlFn = std::int32_t (*)(const char16_t* url, std::int64_t* size);
// Not supported by this engine: returns 0 and writes an empty text.
using XL_ParseThunderPrivateUrlFn = std::int32_t (*)(const char16_t* privateUrl, char16_t* url,
                                                     std::int32_t urlUnits);
// Accepted and ignored; returns 0.
using XL_SetAdditionInfoFn = std::int32_t (*)(XL_TaskHandle task, const void* info,
                                              std::int32_t size);
using XL_SetFileIdAndSizeFn = std::int32_t (*)(XL_TaskHandle task, const char* fileId,
                                               std::int64_t size);
}

// The entry-point names in lookup order.
inline constexpr const char* kXlEntryPointNames[] = {
    "XL_Init",
    "XL_UnInit",
    "XL_CreateTask",
    "XL_DeleteTask",
    "XL_StartTask",
    "XL_StopTask",
    "XL_QueryTaskInfo",
    "XL_QueryTaskInfoEx",
    "XL_SetSpeedLimit",
    "XL_SetUploadSpeedLimit",
    "XL_DelTempFile",
    "XL_SetProxy",
    "XL_SetUserAgent",
    "XL_GetFileSizeWithUrl",
    "XL_ParseThunderPrivateUrl",
    "XL_SetAdditionInfo",
    "XL_SetFileIdAndSize",
};
inline constexpr std::size_t kXlEntryPointCount = 17;
static_assert(std::size(kXlEntryPointNames) == kXlEntryPointCount);

}  // namespace zunvo::download

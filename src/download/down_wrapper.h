#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "download/xl_api.h"

namespace zunvo::platform {
class Module;
}

namespace zunvo::download {

// The download engine's entry points, null where the module does not export
// the name.
struct XlEntryPoints {
    XL_InitFn XL_Init = nullptr;
    XL_UnInitFn XL_UnInit = nullptr;
    XL_CreateTaskFn XL_CreateTask = nullptr;
    XL_DeleteTaskFn XL_DeleteTask = nullptr;
    XL_StartTaskFn XL_StartTask = nullptr;
    XL_StopTaskFn XL_StopTask = nullptr;
    XL_QueryTaskInfoFn XL_QueryTaskInfo = nullptr;
    XL_QueryTaskInfoExFn XL_QueryTaskInfoEx = nullptr;
    XL_SetSpeedLimitFn XL_SetSpeedLimit = nullptr;
    XL_SetUploadSpeedLimitFn XL_SetUploadSpeedLimit = nullptr;
    XL_DelTempFileFn XL_DelTempFile = nullptr;
    XL_SetProxyFn XL_SetProxy = nullptr;
    XL_SetUserAgentFn XL_SetUserAgent = nullptr;
    XL_GetFileSizeWithUrlFn XL_GetFileSizeWithUrl = nullptr;
    XL_ParseThunderPrivateUrlFn XL_ParseThunderPrivateUrl = nullptr;
    XL_SetAdditionInfoFn XL_SetAdditionInfo = nullptr;
    XL_SetFileIdAndSizeFn XL_SetFileIdAndSize = nullptr;
};

// Raised when the engine module cannot be loaded. what() is the fixed text
// kDownloadModuleLoadError; detail() says why (missing file, bad module).
class DownEngineLoadError : public std::runtime_error {
public:
    explicit DownEngineLoadError(std::string detail)
        : std::runtime_error(kDownloadModuleLoadError), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

// Owns the loaded engine module and the table of its entry points. Every call
// below is skipped when its entry point is missing. Calls are made from one
// thread (the UI thread); the wrapper has no lock.
class DownWrapper {
public:
    // Loads `moduleFileName` from the program folder only (never the current
    // folder or the library search path) and looks up the seventeen names in
    // table order. Throws DownEngineLoadError when it cannot be loaded.
    explicit DownWrapper(const std::string& moduleFileName = kDownloadModuleName);
    virtual ~DownWrapper();
    DownWrapper(const DownWrapper&) = delete;
    DownWrapper& operator=(const DownWrapper&) = delete;

    // The non-throwing form for the download manager: null with `error` set to
    // kDownloadModuleLoadError when the module cannot be loaded (the reason
    // goes to the log).
    static std::unique_ptr<DownWrapper> Create(std::string* error);

    const XlEntryPoints& entryPoints() const { return table_; }
    const std::string& modulePath() const;

    // True when the engine reports itself ready; false when XL_Init is missing
    // or returns zero.
    bool Init();
    void UnInit();
    // The new task's handle; kNoTask when XL_CreateTask is missing.
    XL_TaskHandle CreateTask(const TaskParam& param);
    void DeleteTask(XL_TaskHandle task);
    void StartTask(XL_TaskHandle task);
    void StopTask(XL_TaskHandle task);
    // Zero-fills `info`, presets its state and queries the engine. False when
    // the entry point is missing (the record then stays as prepared) or the
    // engine does not know the task.
    bool QueryTaskInfoEx(XL_TaskHandle task, TaskInfo& info);
    void DelTempFile(const TaskParam& param);
    void SetSpeedLimit(std::int32_t kibPerSecond);
    void SetUserAgent(const std::u16string& userAgent);

private:
    std::unique_ptr<platform::Module> module_;
    XlEntryPoints table_;
};

}  // namespace zunvo::download

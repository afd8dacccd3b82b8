/*
 * Loads the download engine module from the program folder and fills a table of its entry points.
 * It then offers thin calls that each check their entry point and, when it is missing, do nothing
 * or return a neutral value. Construction throws on a load failure; Create turns that into a null
 * result carrying the fixed error text and logs the detail. Init must succeed before tasks are
 * created. UnInit ends the engine, while the module stays loaded until the wrapper is destroyed.
 */
#include "download/down_wrapper.h"

#include <QLoggingCategory>

#include "download/task_records.h"
#include "platform/module_loader.h"

namespace zunvo::download {

namespace {
Q_LOGGING_CATEGORY(lcDownload, "zunvo.download")
}

DownWrapper::DownWrapper(const std::string& moduleFileName) {
    std::string reason;
    module_ = platform::Module::LoadFromProgramFolder(moduleFileName, &reason);
    // reason is filled by the loader and becomes the exception's detail. Throwing here leaves no
    // wrapper behind.
    if (!module_) {
        throw DownEngineLoadError(reason);
    }
    // Looked up one after another in table order; a missing name stays null.
    const platform::Module& m = *module_;
    table_.XL_Init = m.SymbolAs<XL_InitFn>("XL_Init");
    table_.XL_UnInit = m.SymbolAs<XL_UnInitFn>("XL_UnInit");
    table_.XL_CreateTask = m.SymbolAs<XL_CreateTaskFn>("XL_CreateTask");
    table_.XL_DeleteTask = m.SymbolAs<XL_DeleteTaskFn>("XL_DeleteTask");
    table_.XL_StartTask = m.SymbolAs<XL_StartTaskFn>("XL_StartTask");
    table_.XL_StopTask = m.SymbolAs<XL_StopTaskFn>("XL_StopTask");
    table_.XL_QueryTaskInfo = m.SymbolAs<XL_QueryTaskInfoFn>("XL_QueryTaskInfo");
    table_.XL_QueryTaskInfoEx = m.SymbolAs<XL_QueryTaskInfoExFn>("XL_QueryTaskInfoEx");
    table_.XL_SetSpeedLimit = m.SymbolAs<XL_SetSpeedLimitFn>("XL_SetSpeedLimit");
    table_.XL_SetUploadSpeedLimit = m.SymbolAs<XL_SetUploadSpeedLimitFn>("XL_SetUploadSpeedLimit");
    table_.XL_DelTempFile = m.SymbolAs<XL_DelTempFileFn>("XL_DelTempFile");
    table_.XL_SetProxy = m.SymbolAs<XL_SetProxyFn>("XL_SetProxy");
    table_.XL_SetUserAgent = m.SymbolAs<XL_SetUserAgentFn>("XL_SetUserAgent");
    table_.XL_GetFileSizeWithUrl = m.SymbolAs<XL_GetFileSizeWithUrlFn>("XL_GetFileSizeWithUrl");
    table_.XL_ParseThunderPrivateUrl =
        m.SymbolAs<XL_ParseThunderPrivateUrlFn>("XL_ParseThunderPrivateUrl");
    table_.XL_SetAdditionInfo = m.SymbolAs<XL_SetAdditionInfoFn>("XL_SetAdditionInfo");
    table_.XL_SetFileIdAndSize = m.SymbolAs<XL_SetFileIdAndSizeFn>("XL_SetFileIdAndSize");
}

// The module is closed by module_'s destructor.
DownWrapper::~DownWrapper() = default;

std::unique_ptr<DownWrapper> DownWrapper::Create(std::string* error) {
    try {
        // Uses the default module name.
        return std::make_unique<DownWrapper>();
    } catch (const DownEngineLoadError& failure) {
        // Only what() reaches the caller; the detail goes only to the log.
        qCWarning(lcDownload) << failure.what() << ":" << failure.detail().c_str();
        if (error) {
            *error = failure.what();
        }
        return nullptr;
    }
}

const std::string& DownWrapper::modulePath() const {
    // module_ is never null here, because the constructor throws rather than finish without it.
    return module_->path();
}

bool DownWrapper::Init() {
    return table_.XL_Init && table_.XL_Init() != 0;
}

void DownWrapper::UnInit() {
    if (table_.XL_UnInit)
        table_.XL_UnInit();
}

XL_TaskHandle DownWrapper::CreateTask(const TaskParam& param) {
    return table_.XL_CreateTask ? table_.XL_CreateTask(&param) : kNoTask;
}

void DownWrapper::DeleteTask(XL_TaskHandle task) {
    if (table_.XL_DeleteTask)
        table_.XL_DeleteTask(task);
}

void DownWrapper::StartTask(XL_TaskHandle task) {
    if (table_.XL_StartTask)
        table_.XL_StartTask(task);
}

void DownWrapper::StopTask(XL_TaskHandle task) {
    if (table_.XL_StopTask)
        table_.XL_StopTask(task);
}

bool DownWrapper::QueryTaskInfoEx(XL_TaskHandle task, TaskInfo& info) {
    // Prepared before the entry point check, so a caller reading info after a false result sees
    // the prepared record, not stale data.
    PrepareTaskInfo(info);
    return table_.XL_QueryTaskInfoEx && table_.XL_QueryTaskInfoEx(task, &info) != 0;
}

void DownWrapper::DelTempFile(const TaskParam& param) {
    if (table_.XL_DelTempFile)
        table_.XL_DelTempFile(&param);
}

void DownWrapper::SetSpeedLimit(std::int32_t kibPerSecond) {
    if (table_.XL_SetSpeedLimit)
        table_.XL_SetSpeedLimit(kibPerSecond);
}

void DownWrapper::SetUserAgent(const std::u16string& userAgent) {
    // The string belongs to the caller, so the pointer is valid for the duration of this call.
    if (table_.XL_SetUserAgent)
        table_.XL_SetUserAgent(userAgent.c_str());
}

}  // namespace zunvo::download

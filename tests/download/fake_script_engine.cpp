// A stand-in engine module whose tasks report what the test scripts: state,
// byte count, fraction, failure reason and file name, per handle. It records
// the calls it gets, so a test sees what the download queue asked for. Used
// where the real engine cannot produce a case on demand (two tasks finishing
// in the same tick, a byte count that goes back, a failure code).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "download/task_records.h"
#include "download/xl_api.h"

namespace {
using zunvo::download::TaskInfo;
using zunvo::download::TaskParam;
using zunvo::download::XL_TaskHandle;

// One scripted task. FakeScriptSet alone sets state, bytes, fraction and reason, and
// XL_QueryTaskInfoEx hands them back unchanged. The four strings are copied from the creation
// record. The counters and the deleted mark record what the queue asked for.
struct FakeTask {
    std::int32_t state = zunvo::download::kXlTaskNew;
    std::int64_t bytes = 0;
    float fraction = 0;
    std::int32_t reason = 0;
    std::u16string fileName;
    std::u16string folder;
    std::u16string url;
    std::u16string cookies;
    int starts = 0;
    int stops = 0;
    bool deleted = false;
};

// Every exported call takes gMutex, so the queue's calls and the test's reads of the script never
// interleave on these globals. gText is kept per thread instead.
std::mutex gMutex;
std::map<XL_TaskHandle, FakeTask> gTasks;
// Handles start at 1 and FakeScriptReset sets them back to 1, so after a reset the first created
// task is 1 and the second is 2.
XL_TaskHandle gNext = 1;
int gInitResult = 1;
bool gRefuseCreate = false;
int gDelTempCalls = 0;
std::u16string gDelTempName;
std::u16string gDelTempFolder;
// Owns the text whose c_str() FakeScriptField and FakeScriptDelTempPath return. The pointer stays
// valid only until the next such call on the same thread.
thread_local std::string gText;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT std::int32_t XL_Init() {
    return gInitResult;
}
FAKE_EXPORT std::int32_t XL_UnInit() {
    return 1;
}
FAKE_EXPORT XL_TaskHandle XL_CreateTask(const TaskParam* param) {
    std::lock_guard lock(gMutex);
    // A refused or null creation returns kNoTask without using up a handle, so the next accepted
    // task still gets gNext.
    if (gRefuseCreate || !param) {
        return zunvo::download::kNoTask;
    }
    FakeTask task;
    task.fileName = zunvo::download::TaskParamFileName(*param);
    task.folder = zunvo::download::TaskParamFolder(*param);
    task.url = zunvo::download::TaskParamUrl(*param);
    task.cookies = zunvo::download::TaskParamCookies(*param);
    gTasks[gNext] = task;
    return gNext++;
}
// The entry is marked rather than erased, so FakeScriptDeleted, the call counts and
// FakeScriptTaskCount still see the task afterwards.
FAKE_EXPORT std::int32_t XL_DeleteTask(XL_TaskHandle task) {
    std::lock_guard lock(gMutex);
    gTasks[task].deleted = true;
    return 1;
}
FAKE_EXPORT std::int32_t XL_StartTask(XL_TaskHandle task) {
    std::lock_guard lock(gMutex);
    auto& t = gTasks[task];
    // Every call is counted. Only a new or paused task moves to running, so a finished or failed
    // state set by the script survives a restart.
    ++t.starts;
    if (t.state == zunvo::download::kXlTaskNew || t.state == zunvo::download::kXlTaskPaused) {
        t.state = zunvo::download::kXlTaskRunning;
    }
    return 1;
}
FAKE_EXPORT std::int32_t XL_StopTask(XL_TaskHandle task) {
    std::lock_guard lock(gMutex);
    auto& t = gTasks[task];
    ++t.stops;
    // Only a running task becomes paused; any other scripted state is left as it is.
    if (t.state == zunvo::download::kXlTaskRunning) {
        t.state = zunvo::download::kXlTaskPaused;
    }
    return 1;
}
FAKE_EXPORT std::int32_t XL_QueryTaskInfoEx(XL_TaskHandle task, TaskInfo* info) {
    std::lock_guard lock(gMutex);
    auto it = gTasks.find(task);
    // An unknown handle reads as failed with the no-such-task reason and returns 0. A known one
    // returns exactly what was scripted, so a test can make the byte count go back.
    if (it == gTasks.end()) {
        info->state = zunvo::download::kXlTaskFailed;
        info->failureReason = zunvo::download::kXlReasonNoSuchTask;
        return 0;
    }
    info->state = it->second.state;
    info->downloadedBytes = it->second.bytes;
    info->fraction = it->second.fraction;
    info->failureReason = it->second.reason;
    zunvo::download::SetTaskInfoFileName(*info, it->second.fileName);
    return 1;
}
FAKE_EXPORT std::int32_t XL_DelTempFile(const TaskParam* param) {
    std::lock_guard lock(gMutex);
    // Only the latest name and folder are kept, while the counter adds up every call.
    ++gDelTempCalls;
    gDelTempName = zunvo::download::TaskParamFileName(*param);
    gDelTempFolder = zunvo::download::TaskParamFolder(*param);
    return 1;
}

// The script, read and written by the test through the loader.
FAKE_EXPORT void FakeScriptReset(int initResult, int refuseCreate) {
    // refuseCreate nonzero makes each XL_CreateTask return kNoTask until the next reset.
    // initResult becomes the value XL_Init returns.
    std::lock_guard lock(gMutex);
    gTasks.clear();
    gNext = 1;
    gInitResult = initResult;
    gRefuseCreate = refuseCreate != 0;
    gDelTempCalls = 0;
    gDelTempName.clear();
    gDelTempFolder.clear();
}
FAKE_EXPORT void FakeScriptSet(XL_TaskHandle task, std::int32_t state, std::int64_t bytes,
                               float fraction, std::int32_t reason) {
    std::lock_guard lock(gMutex);
    // Creates the entry when the handle is unknown, so a test can script a task before or without
    // its creation.
    auto& t = gTasks[task];
    t.state = state;
    t.bytes = bytes;
    t.fraction = fraction;
    t.reason = reason;
}
FAKE_EXPORT int FakeScriptTaskCount() {
    std::lock_guard lock(gMutex);
    return static_cast<int>(gTasks.size());
}
// "starts stops deleted" of one task.
FAKE_EXPORT int FakeScriptStarts(XL_TaskHandle task) {
    std::lock_guard lock(gMutex);
    // The count is checked first so that an unknown handle gives -1, which tells "never seen"
    // apart from zero calls, and no entry is created.
    return gTasks.count(task) ? gTasks[task].starts : -1;
}
FAKE_EXPORT int FakeScriptStops(XL_TaskHandle task) {
    std::lock_guard lock(gMutex);
    return gTasks.count(task) ? gTasks[task].stops : -1;
}
FAKE_EXPORT int FakeScriptDeleted(XL_TaskHandle task) {
    std::lock_guard lock(gMutex);
    return gTasks.count(task) && gTasks[task].deleted ? 1 : 0;
}
// The task's address, cookie, file name or folder (field 0 to 3) as ASCII.
FAKE_EXPORT const char* FakeScriptField(XL_TaskHandle task, int field) {
    std::lock_guard lock(gMutex);
    const FakeTask& t = gTasks[task];
    const std::u16string* texts[] = {&t.url, &t.cookies, &t.fileName, &t.folder};
    gText = Narrow(*texts[field]);
    return gText.c_str();
}
FAKE_EXPORT int FakeScriptDelTempCalls() {
    std::lock_guard lock(gMutex);
    return gDelTempCalls;
}
FAKE_EXPORT const char* FakeScriptDelTempPath() {
    std::lock_guard lock(gMutex);
    // The result has the form "folder|name". For example, folder u"/tmp/d/" and name u"a.mp4" give
    // "/tmp/d/|a.mp4".
    gText = Narrow(gDelTempFolder) + "|" + Narrow(gDelTempName);
    return gText.c_str();
}

#include "download/down_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "download/task_records.h"
#include "platform/module_loader.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::download {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Changes the current folder for one test.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const fs::path& dir) : old_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~ScopedCurrentDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

std::vector<std::pair<std::string, void*>> TableByName(const XlEntryPoints& t) {
    return {
        {"XL_Init", reinterpret_cast<void*>(t.XL_Init)},
        {"XL_UnInit", reinterpret_cast<void*>(t.XL_UnInit)},
        {"XL_CreateTask", reinterpret_cast<void*>(t.XL_CreateTask)},
        {"XL_DeleteTask", reinterpret_cast<void*>(t.XL_DeleteTask)},
        {"XL_StartTask", reinterpret_cast<void*>(t.XL_StartTask)},
        {"XL_StopTask", reinterpret_cast<void*>(t.XL_StopTask)},
        {"XL_QueryTaskInfo", reinterpret_cast<void*>(t.XL_QueryTaskInfo)},
        {"XL_QueryTaskInfoEx", reinterpret_cast<void*>(t.XL_QueryTaskInfoEx)},
        {"XL_SetSpeedLimit", reinterpret_cast<void*>(t.XL_SetSpeedLimit)},
        {"XL_SetUploadSpeedLimit", reinterpret_cast<void*>(t.XL_SetUploadSpeedLimit)},
        {"XL_DelTempFile", reinterpret_cast<void*>(t.XL_DelTempFile)},
        {"XL_SetProxy", reinterpret_cast<void*>(t.XL_SetProxy)},
        {"XL_SetUserAgent", reinterpret_cast<void*>(t.XL_SetUserAgent)},
        {"XL_GetFileSizeWithUrl", reinterpret_cast<void*>(t.XL_GetFileSizeWithUrl)},
        {"XL_ParseThunderPrivateUrl", reinterpret_cast<void*>(t.XL_ParseThunderPrivateUrl)},
        {"XL_SetAdditionInfo", reinterpret_cast<void*>(t.XL_SetAdditionInfo)},
        {"XL_SetFileIdAndSize", reinterpret_cast<void*>(t.XL_SetFileIdAndSize)},
    };
}

// Each table slot holds the address exported under its own name (a slot
// filled from a neighbour's name would call the wrong entry point).
void ExpectTableMatchesModule(const DownWrapper& wrapper, const std::set<std::string>& exported) {
    std::string error;
    auto module = platform::Module::Load(wrapper.modulePath(), &error);
    ASSERT_TRUE(module) << error;
    const auto table = TableByName(wrapper.entryPoints());
    ASSERT_EQ(table.size(), kXlEntryPointCount);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [name, address] = table[i];
        EXPECT_EQ(name, kXlEntryPointNames[i]) << "table order";
        EXPECT_EQ(address, module->Symbol(name.c_str())) << name;
        EXPECT_EQ(address != nullptr, exported.count(name) == 1) << name;
    }
}

TEST(DownWrapper, RealEngineModuleExportsAllSeventeenEntryPoints) {
    ScopedEnv program("ZUNVO_PROGRAM_DIR", ENGINE_PROGRAM_DIR);
    DownWrapper wrapper;
    EXPECT_EQ(fs::path(wrapper.modulePath()), fs::path(ENGINE_PROGRAM_DIR) / kDownloadModuleName);
    ExpectTableMatchesModule(wrapper, std::set<std::string>(std::begin(kXlEntryPointNames),
                                                            std::end(kXlEntryPointNames)));
}

TEST(DownWrapper, ModuleWithSomeNamesLoadsSkipsMissingCallsAndCreatesNoTask) {
    ScopedEnv program("ZUNVO_PROGRAM_DIR", FAKE_PARTIAL_DIR);
    DownWrapper wrapper;
    ExpectTableMatchesModule(wrapper,
                             {"XL_Init", "XL_UnInit", "XL_StartTask", "XL_QueryTaskInfoEx"});

    EXPECT_TRUE(wrapper.Init());
    TaskParam param;
    FillCreateTaskParam(param, u"http://127.0.0.1:1/x", u"FTN5K=1", u"x.bin", u"/tmp/");
    EXPECT_EQ(wrapper.CreateTask(param), kNoTask);
    // Missing entry points: nothing happens, nothing crashes.
    wrapper.StopTask(kNoTask);
    wrapper.DeleteTask(kNoTask);
    wrapper.DelTempFile(param);
    wrapper.SetSpeedLimit(100);
    wrapper.SetUserAgent(u"agent");
    // Present ones are really called.
    wrapper.StartTask(kNoTask);
    TaskInfo info;
    EXPECT_TRUE(wrapper.QueryTaskInfoEx(kNoTask, info));
    const std::int32_t state = info.state;  // copied: packed members may be misaligned
    EXPECT_EQ(state, kXlTaskPaused);

    std::string error;
    auto probe = platform::Module::Load(wrapper.modulePath(), &error);
    ASSERT_TRUE(probe) << error;
    EXPECT_EQ(probe->SymbolAs<int (*)()>("FakeEngineStartCalls")(), 1);
    EXPECT_EQ(probe->SymbolAs<int (*)()>("FakeEngineQueryCalls")(), 1);
    wrapper.UnInit();
}

TEST(DownWrapper, MissingQueryLeavesTheRecordAsPrepared) {
    ScopedEnv program("ZUNVO_PROGRAM_DIR", FAKE_FAILING_DIR);
    DownWrapper wrapper;
    TaskInfo info;
    info.state = 4;
    info.downloadedBytes = 99;
    EXPECT_FALSE(wrapper.QueryTaskInfoEx(7, info));
    const std::int32_t state = info.state;  // copied: packed members may be misaligned
    const std::int64_t bytes = info.downloadedBytes;
    EXPECT_EQ(state, kXlQueryStatePreset);
    EXPECT_EQ(bytes, 0);
}

TEST(DownWrapper, EngineThatFailsToInitialiseIsReportedNotFatal) {
    ScopedEnv program("ZUNVO_PROGRAM_DIR", FAKE_FAILING_DIR);
    DownWrapper wrapper;
    EXPECT_FALSE(wrapper.Init());
    wrapper.UnInit();  // missing: skipped
}

TEST(DownWrapper, MissingModuleRaisesTheLoadErrorWithTheModuleName) {
    test::ScopedTestHome home;
    const fs::path empty = home.root() / "empty-program";
    fs::create_directories(empty);
    ScopedEnv program("ZUNVO_PROGRAM_DIR", empty.string());

    try {
        DownWrapper wrapper;
        FAIL() << "loaded a module from an empty folder";
    } catch (const DownEngineLoadError& error) {
        EXPECT_STREQ(error.what(), "can not load libxldl.so");
        EXPECT_NE(error.detail().find(empty.string()), std::string::npos) << error.detail();
    }
    std::string error;
    EXPECT_EQ(DownWrapper::Create(&error), nullptr);
    EXPECT_EQ(error, "can not load libxldl.so");
}

TEST(DownWrapper, LooksOnlyInTheProgramFolderWhateverTheCurrentFolder) {
    test::ScopedTestHome home;
    const fs::path emptyProgram = home.root() / "program";
    const fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(emptyProgram);
    fs::create_directories(elsewhere);
    fs::copy_file(fs::path(FAKE_PARTIAL_DIR) / kDownloadModuleName,
                  elsewhere / kDownloadModuleName);
    ScopedCurrentDir cwd(elsewhere);
    ScopedEnv libraryPath("LD_LIBRARY_PATH", elsewhere.string());

    {
        ScopedEnv program("ZUNVO_PROGRAM_DIR", emptyProgram.string());
        EXPECT_THROW(DownWrapper wrapper, DownEngineLoadError);
    }
    {
        ScopedEnv program("ZUNVO_PROGRAM_DIR", FAKE_PARTIAL_DIR);
        DownWrapper wrapper;
        EXPECT_EQ(fs::path(wrapper.modulePath()), fs::path(FAKE_PARTIAL_DIR) / kDownloadModuleName);
    }
}

}  // namespace
}  // namespace zunvo::download

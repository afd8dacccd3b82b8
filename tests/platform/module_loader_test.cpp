/*
 * Tests Module, the shared-object loader. Load takes a full path and reports any refusal through
 * an optional error string. Symbol and SymbolAs look up exported names in a loaded module.
 * LoadFromProgramFolder accepts only a bare file name and resolves it against the program folder.
 * The fake modules come from the folder named by ZUNVO_FAKE_MODULE_DIR. One of them exports
 * zunvo_fake_answer, and another is expected to fail with an error naming
 * zunvo_symbol_nobody_defines.
 */
#include "platform/module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace zunvo::platform {
namespace {

const std::string kModules = ZUNVO_FAKE_MODULE_DIR;

TEST(Module, LoadsByFullPathAndFindsSymbols) {
    // The error starts non-empty, so the assertion message shows what Load wrote, or this marker
    // if it wrote nothing.
    std::string error = "untouched";
    auto module = Module::Load(kModules + "/libplatform_good_module.so", &error);
    ASSERT_NE(module, nullptr) << error;
    auto answer = module->SymbolAs<int (*)()>("zunvo_fake_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // An unknown name gives nullptr without affecting the loaded module.
    EXPECT_EQ(module->Symbol("not_exported_here"), nullptr);
    EXPECT_EQ(module->path(), kModules + "/libplatform_good_module.so");
}

TEST(Module, RefusesAndExplainsWhatCannotLoad) {
    test::ScopedTestHome home;
    test::WriteFileBytes(home.root() / "text.so", "not a shared object");
    const struct {
        std::string path;
        const char* expectedInError;
    } cases[] = {
        {"", "not a full path"},
        {"libplatform_good_module.so", "not a full path"},
        {"relative/libx.so", "not a full path"},
        {kModules + "/missing.so", "no such module"},
        {(home.root() / "text.so").string(), "text.so"},
        {kModules + "/libplatform_unresolved_module.so", "zunvo_symbol_nobody_defines"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Module::Load(c.path, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.expectedInError), std::string::npos) << c.path << ": " << error;
        // Passing nullptr for the error must still refuse every case without writing through the
        // pointer.
        EXPECT_EQ(Module::Load(c.path, nullptr), nullptr) << "no error wanted: still no crash";
    }
}

TEST(Module, LoadsOnlyFromTheProgramFolder) {
    test::ScopedTestHome home;
    // This points the program folder at the fake modules, so the bare name below resolves there.
    setenv("ZUNVO_PROGRAM_DIR", kModules.c_str(), 1);
    std::string error;
    auto module = Module::LoadFromProgramFolder("libplatform_good_module.so", &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(module->path(), kModules + "/libplatform_good_module.so");

    // A name with a folder, or one found only on the library search path, is refused.
    EXPECT_EQ(Module::LoadFromProgramFolder("../modules/libplatform_good_module.so", &error),
              nullptr);
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    // This name may exist on the system library search path but not in the program folder, so
    // accepting it would mean falling back to that search path.
    EXPECT_EQ(Module::LoadFromProgramFolder("libc.so.6", &error), nullptr);
    EXPECT_NE(error.find("no such module"), std::string::npos) << error;
}

}  // namespace
}  // namespace zunvo::platform

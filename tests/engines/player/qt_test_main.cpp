// Test main for suites that need a Qt application (the engine delivers its
// events through the Qt event loop and draws into widgets).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace {
// The build's folders, for runs outside CTest (or when its environment did
// not come through).
void SetDefault(const char* name, const char* value) {
    if (std::getenv(name) == nullptr) {
        setenv(name, value, 1);
    }
}
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();  // test discovery needs no display
    }
    SetDefault("LC_ALL", "C.UTF-8");
    SetDefault("ZUNVO_PROGRAM_DIR", ZUNVO_TEST_BUILD_DIR "/bin");
    SetDefault("ZUNVO_BUILD_DIR", ZUNVO_TEST_BUILD_DIR);
    SetDefault("ZUNVO_SOURCE_DIR", ZUNVO_TEST_SOURCE_DIR);
    if (std::getenv("DISPLAY") == nullptr) {
        SetDefault("QT_QPA_PLATFORM", "offscreen");
    }
    // As the client does: video frames pass between OpenGL contexts.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

// Test main for the real render path: starts its own X server first, so the
// application connects to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "support/xvfb.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    setenv("ZUNVO_PROGRAM_DIR", ZUNVO_TEST_BUILD_DIR "/bin", 0);
    setenv("ZUNVO_BUILD_DIR", ZUNVO_TEST_BUILD_DIR, 0);
    setenv("ZUNVO_SOURCE_DIR", ZUNVO_TEST_SOURCE_DIR, 0);
    setenv("LC_ALL", "C.UTF-8", 0);
    zunvo::test::XvfbDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", display.Error().c_str());
        return 1;
    }
    // As the client does: video frames pass between OpenGL contexts.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

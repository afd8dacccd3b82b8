// Test entry of the update suite: a QApplication on the offscreen platform
// (the check and the installer report on its thread; the notice is a real
// window) and the client skin embedded in the test program.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/embedded_skin.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) runs without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

// Test entry for suites that drive real windows built from the client skin:
// a QApplication on the offscreen platform and the skin archive embedded in
// the test program.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/embedded_skin.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) runs without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

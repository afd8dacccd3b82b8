// Entry of the screenshot suite: a private Xvfb display, then the real X11
// platform, and the client skin.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "support/embedded_skin.h"
#include "support/xvfb.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    zunvo::test::XvfbDisplay display(1920, 1080);
    if (!display.Ok()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", display.Error().c_str());
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

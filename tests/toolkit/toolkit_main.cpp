// Test entry of the toolkit suites: one QApplication for every case, and the
// embedded test skin as the resource archive.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "support/embedded_skin.h"
#include "support/xvfb.h"
#include "toolkit/manager.h"
#include "toolkit/resources.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Suites that need a display get their own Xvfb; the others run offscreen.
    std::unique_ptr<zunvo::test::XvfbDisplay> display;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) != "offscreen") {
        display = std::make_unique<zunvo::test::XvfbDisplay>();
        if (!display->Ok()) {
            std::fprintf(stderr, "Xvfb did not start: %s\n", display->Error().c_str());
            return 1;
        }
    }
    QApplication app(argc, argv);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 1;
    }
    return RUN_ALL_TESTS();
}

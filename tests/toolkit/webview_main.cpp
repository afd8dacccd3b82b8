// Test entry of the web view suite. Like the client, it shares no OpenGL
// context at the start: the web engine module makes its own when it starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "support/embedded_skin.h"
#include "toolkit/manager.h"
#include "toolkit/resources.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!zunvo::test::LoadEmbeddedSkin()) {
        return 1;
    }
    return RUN_ALL_TESTS();
}

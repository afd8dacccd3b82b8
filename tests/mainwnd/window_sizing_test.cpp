#include "mainwnd/window_sizing.h"

#include <gtest/gtest.h>

namespace zunvo::mainwnd {
namespace {

struct SizingCase {
    int monitorWidth;
    int width;
    int height;
};

class SizingTest : public ::testing::TestWithParam<SizingCase> {};

TEST_P(SizingTest, PicksTheSizeForTheMonitorWidth) {
    const SizingCase& c = GetParam();
    const WindowSize size = MainWindowSizeForMonitorWidth(c.monitorWidth);
    EXPECT_EQ(size.width, c.width) << "monitor width " << c.monitorWidth;
    EXPECT_EQ(size.height, c.height) << "monitor width " << c.monitorWidth;
}

INSTANTIATE_TEST_SUITE_P(Cases, SizingTest,
                         ::testing::Values(SizingCase{800, 775, 470}, SizingCase{1024, 775, 470},
                                           SizingCase{1025, 1000, 640}, SizingCase{1280, 1000, 640},
                                           SizingCase{1281, 1000, 640}, SizingCase{1366, 1000, 640},
                                           SizingCase{1367, 1224, 760}, SizingCase{1920, 1224, 760},
                                           SizingCase{3840, 1224, 760}),
                         [](const auto& info) {
                             return "Monitor" + std::to_string(info.param.monitorWidth);
                         });

}  // namespace
}  // namespace zunvo::mainwnd

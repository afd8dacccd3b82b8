/*
 * Checks PlaceMenuInWorkArea against hand-worked rectangles: a menu that overhangs the work area's
 * right or bottom edge is shifted back so that edge touches it, a menu larger than the work area
 * is pinned to its left or top, and overhang past the left or top is left as it is.
 */
#include "windows/menu_placement.h"

#include <gtest/gtest.h>

#include <cctype>

namespace zunvo::windows {
namespace {

// One case: the menu rectangle as first placed, the work area it must fit, and the expected
// top-left corner.
struct PlacementCase {
    const char* what;
    DuiLib::RECT menu;
    DuiLib::RECT workArea;
    DuiLib::POINT expected;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, KeepsTheMenuInsideTheWorkArea) {
    const PlacementCase& c = GetParam();
    const DuiLib::POINT where = PlaceMenuInWorkArea(c.menu, c.workArea);
    EXPECT_EQ(where.x, c.expected.x) << c.what;
    EXPECT_EQ(where.y, c.expected.y) << c.what;
}

// Work area of a 1920x1080 screen with a 40-pixel panel at the bottom.
constexpr DuiLib::RECT kWork{0, 0, 1920, 1040};

// In "bottom-right corner" the menu is 168x106, so x = 1920 - 168 = 1752 and y = 1040 - 106 = 934.
// On the second monitor, x = 3840 - 168 = 3672 and y = 1080 - 106 = 974.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        PlacementCase{"fits", {100, 100, 268, 206}, kWork, {100, 100}},
        PlacementCase{"bottom-right corner", {1900, 1030, 2068, 1136}, kWork, {1752, 934}},
        PlacementCase{"only the bottom hangs over", {500, 1000, 668, 1106}, kWork, {500, 934}},
        PlacementCase{"only the right hangs over", {1850, 10, 2018, 116}, kWork, {1752, 10}},
        PlacementCase{
            "bottom edge exactly on the work area", {10, 934, 178, 1040}, kWork, {10, 934}},
        PlacementCase{"taller than the work area", {10, 50, 178, 1250}, kWork, {10, 0}},
        PlacementCase{"as tall as the work area", {10, 50, 178, 1090}, kWork, {10, 0}},
        PlacementCase{"wider than the work area", {300, 10, 2300, 116}, kWork, {0, 10}},
        PlacementCase{"left and top are left alone", {-50, -20, 118, 86}, kWork, {-50, -20}},
        PlacementCase{
            "second monitor", {3800, 1070, 3968, 1176}, {1920, 0, 3840, 1080}, {3672, 974}}),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores, so "bottom-right corner" becomes
        // "bottom_right_corner".
        std::string name;
        for (const char ch : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

}  // namespace
}  // namespace zunvo::windows

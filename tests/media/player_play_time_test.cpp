/*
 * Checks FormatPlayTime against a table of millisecond positions: partial seconds are dropped
 * rather than rounded, the hour field widens past two digits as needed, and negative positions
 * print as zero.
 */
#include <gtest/gtest.h>

#include "media/play_time.h"

namespace zunvo::media {
namespace {

struct PlayTimeCase {
    std::int64_t milliseconds;
    const char* text;
};

TEST(FormatPlayTime, PrintsWholeHoursMinutesAndSeconds) {
    // 3723456 ms is 3723 whole seconds, which is 1 hour, 2 minutes and 3 seconds, so it prints as
    // 01:02:03.
    const PlayTimeCase cases[] = {
        {0, "00:00:00"},
        {999, "00:00:00"},  // partial seconds are cut, not rounded
        {1000, "00:00:01"},
        {59999, "00:00:59"},
        {60000, "00:01:00"},
        {3599999, "00:59:59"},
        {3600000, "01:00:00"},
        {3723456, "01:02:03"},
        {86399000, "23:59:59"},
        {360000000, "100:00:00"},  // 100 hours: every hour digit printed
        {3599999999LL, "999:59:59"},
        {36000000000LL, "10000:00:00"},
        {-1, "00:00:00"},  // no position yet
        {-3723456, "00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPlayTime(c.milliseconds), c.text) << c.milliseconds;
    }
}

}  // namespace
}  // namespace zunvo::media

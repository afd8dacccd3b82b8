// Header parsing of the engine's stream reader (server replies are outside
// input).
#include "http_headers.h"

#include <gtest/gtest.h>

namespace zunvo::player {
namespace {

TEST(StreamHeaders, ContentRangeTotal) {
    const struct {
        const char* value;
        std::int64_t total;
    } cases[] = {
        {"bytes 0-99/1234", 1234},
        {" bytes 100-199/200\r\n", 200},
        {"bytes 0-0/0", 0},
        {"bytes */5000", 5000},
        {"bytes 0-99/*", -1},
        {"bytes 0-99/", -1},
        {"bytes 0-99", -1},
        {"bytes 0-99/12ab", -1},
        {"bytes 0-99/-5", -1},
        {"bytes 0-99/99999999999999999999999", -1},
        {"", -1},
        {"/", -1},
        {"bytes 0-9/9223372036854775807", 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentRangeTotal(c.value), c.total) << c.value;
    }
}

// Only whole non-negative seconds count, and anything above 10 is cut to 10, even a number too
// long for an int. Negatives, fractions and HTTP dates give -1.
TEST(StreamHeaders, RetryAfterSecondsAreCappedAndDatesIgnored) {
    const struct {
        const char* value;
        int seconds;
    } cases[] = {
        {"1", 1},   {" 3\r\n", 3}, {"0", 0},
        {"10", 10}, {"120", 10},   {"99999999999999999999", 10},
        {"-1", -1}, {"1.5", -1},   {"Wed, 21 Oct 2026 07:28:00 GMT", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RetryAfterSeconds(c.value), c.seconds) << c.value;
    }
}

// Names compare without case but must match whole, and the value comes back without surrounding
// spaces or line end. An empty value is still present as "", while a line without a colon gives no
// value. A blank line ends the block whether it is CRLF, LF or empty.
TEST(StreamHeaders, HeaderValueMatchesTheNameWithoutCase) {
    EXPECT_EQ(HeaderValue("Content-Range: bytes 0-1/2\r\n", "content-range"), "bytes 0-1/2");
    EXPECT_EQ(HeaderValue("CONTENT-RANGE:bytes 0-1/2", "Content-Range"), "bytes 0-1/2");
    EXPECT_EQ(HeaderValue("Content-Range:\r\n", "Content-Range"), "");
    EXPECT_FALSE(HeaderValue("Content-Ranges: x", "Content-Range"));
    EXPECT_FALSE(HeaderValue("Content-Range", "Content-Range"));
    EXPECT_FALSE(HeaderValue("X-Content-Range: 1", "Content-Range"));
    EXPECT_FALSE(HeaderValue("", "Content-Range"));
    EXPECT_TRUE(IsHeaderBlockEnd("\r\n"));
    EXPECT_TRUE(IsHeaderBlockEnd("\n"));
    EXPECT_TRUE(IsHeaderBlockEnd(""));
    EXPECT_FALSE(IsHeaderBlockEnd("A: b\r\n"));
}

}  // namespace
}  // namespace zunvo::player

#include "media/play_time.h"

#include <cstdio>

namespace zunvo::media {

std::string FormatPlayTime(std::int64_t milliseconds) {
    if (milliseconds < 0) {
        milliseconds = 0;
    }
    long long hours = milliseconds / 3600000;
    long long seconds = milliseconds / 1000 - hours * 3600;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, seconds / 60, seconds % 60);
    return text;
}

}  // namespace zunvo::media

#pragma once

#include <cstdint>
#include <string>

namespace zunvo::media {

// Milliseconds as "hh:mm:ss" ("%02d:%02d:%02d"); hours are printed whole, so
// 100 hours and more take three or more digits. A negative time (an engine
// that has no position yet) reads as 00:00:00.
std::string FormatPlayTime(std::int64_t milliseconds);

}  // namespace zunvo::media

#pragma once

#include "platform/messages.h"

// The client's own window messages. Their numbers are fixed: the instance
// channel, the player host, workers and the windows agree on them, and a second
// instance hands its argument over with UM_SHOWMAIN.
namespace zunvo::platform {

inline constexpr UINT UM_BUFFERING = WM_USER + 4;          // 1028
inline constexpr UINT UM_TRYOTHERLINK = WM_USER + 5;       // 1029
inline constexpr UINT UM_MEDIAOPENED = WM_USER + 6;        // 1030
inline constexpr UINT UM_PARSINGTORRENT = WM_USER + 7;     // 1031
inline constexpr UINT UM_NETWORKERROR = WM_USER + 8;       // 1032
inline constexpr UINT UM_RESOLVEFAILED = WM_USER + 9;      // 1033
inline constexpr UINT UM_RESOLVINGMAGNET = WM_USER + 10;   // 1034
inline constexpr UINT UM_RESOLVED = WM_USER + 11;          // 1035
inline constexpr UINT UM_TORRENTFAILED = WM_USER + 12;     // 1036
inline constexpr UINT UM_PAGEPROGRESS = WM_USER + 14;      // 1038
inline constexpr UINT UM_NAVIGATE = WM_USER + 15;          // 1039
inline constexpr UINT UM_TOGGLEFULLSCREEN = WM_USER + 16;  // 1040
inline constexpr UINT UM_PLAYBACKENDED = WM_USER + 17;     // 1041
inline constexpr UINT UM_RELOADHOME = WM_USER + 101;       // 1125
inline constexpr UINT UM_ADDBOOKMARK = WM_USER + 102;      // 1126
inline constexpr UINT UM_SHOWMAIN = WM_USER + 103;         // 1127
inline constexpr UINT UM_TRAYICON = WM_USER + 500;         // 1524
inline constexpr UINT UM_LOGINACCEPTED = WM_USER + 501;    // 1525

}  // namespace zunvo::platform

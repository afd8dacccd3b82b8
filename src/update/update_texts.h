#pragma once

#include "platform/messages.h"

namespace zunvo::update {

// The texts of the update windows.
inline constexpr char kNewVersionText[] = "检测到新版本：";
inline constexpr char kChangesText[] = "新版本有如下更新:\n\r";
inline constexpr char kDownloadingText[] = "正在下载文件:\n\r";
inline constexpr char kUpdateFailedText[] = "更新失败,你可以手动更新";
inline constexpr char kUpdateFailedCaption[] = "错误";

// Posted to the updater's window as the download moves: wParam is the
// percent done (0 to 100), lParam 0.
inline constexpr platform::UINT UM_UPDATEPROGRESS = platform::WM_USER + 210;  // 1234

}  // namespace zunvo::update

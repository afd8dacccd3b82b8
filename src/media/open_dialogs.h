#pragma once

#include <string>
#include <vector>

namespace zunvo::media {

// The two file choosers of the main window: a media or .torrent file to play,
// and a subtitle for what is playing. The pattern lists are fixed; each ends
// with a semicolon and they are joined without separators.
inline constexpr const char* kMediaDialogTitle = "选择媒体文件";
inline constexpr const char* kSubtitleDialogTitle = "选择字幕文件";

struct FileDialogSpec {
    const char* title;
    // The filters in the file dialog's own form ("Description (*.a *.b)"),
    // the first one selected when the dialog opens.
    std::vector<std::string> filters;
};

// "*.torrent;*.wmv;*.asf;...;*.swf;" and "*.srt;*.ssa;*.ass;*.idx;".
std::string MediaPatterns();
std::string SubtitlePatterns();

// "视频(...)" with every media pattern, then "所有文件(*)"; the patterns are
// listed with blanks between them, the way the file dialog reads a filter.
FileDialogSpec MediaDialog();
// "字幕文件(...)" with every subtitle pattern, then "所有文件(*)".
FileDialogSpec SubtitleDialog();

}  // namespace zunvo::media

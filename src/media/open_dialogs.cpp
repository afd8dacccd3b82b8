#include "media/open_dialogs.h"

namespace zunvo::media {

namespace {
// Every file, whatever its name: the dialog reads "*.*" as names with a dot.
constexpr const char* kAllFilesFilter = "所有文件(*)";

// "*.a;*.b;" as the dialog's "*.a *.b".
std::string DialogPatterns(const std::string& patterns) {
    std::string out;
    std::size_t start = 0;
    while (start < patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos) {
            end = patterns.size();
        }
        if (end > start) {
            out += (out.empty() ? "" : " ") + patterns.substr(start, end - start);
        }
        start = end + 1;
    }
    return out;
}
}  // namespace

std::string MediaPatterns() {
    return std::string("*.torrent;") + "*.wmv;*.asf;*.wma;*.avi;*.wav;*.mpg;*.mpeg;" +
           "*.mp4;*.3gp;*.mkv;*.rmvb;" + "*.flv;*.swf;";
}

std::string SubtitlePatterns() {
    return std::string("*.srt;") + "*.ssa;*.ass;*.idx;";
}

FileDialogSpec MediaDialog() {
    return {kMediaDialogTitle, {"视频(" + DialogPatterns(MediaPatterns()) + ")", kAllFilesFilter}};
}

FileDialogSpec SubtitleDialog() {
    return {kSubtitleDialogTitle,
            {"字幕文件(" + DialogPatterns(SubtitlePatterns()) + ")", kAllFilesFilter}};
}

}  // namespace zunvo::media

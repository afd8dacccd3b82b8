#include "temp_files.h"

#include <filesystem>
#include <system_error>

namespace zunvo::xldl {

namespace fs = std::filesystem;

namespace {
// Removes a regular file (never a folder or what a link points to); true when
// nothing is left at `path`.
bool RemoveFileIfPresent(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        return true;
    }
    if (fs::is_directory(status)) {
        return false;
    }
    fs::remove(path, error);
    return !error;
}
}  // namespace

std::string ControlFilePath(const std::string& filePath) {
    return filePath + ".aria2";
}

bool HasControlFile(const std::string& filePath) {
    std::error_code error;
    return fs::is_regular_file(ControlFilePath(filePath), error);
}

bool RemovePartialDownload(const std::string& filePath) {
    const bool fileGone = RemoveFileIfPresent(filePath);
    const bool controlGone = RemoveFileIfPresent(ControlFilePath(filePath));
    return fileGone && controlGone;
}

bool RemoveControlFile(const std::string& filePath) {
    return RemoveFileIfPresent(ControlFilePath(filePath));
}

}  // namespace zunvo::xldl

#pragma once

#include <string>

namespace zunvo::xldl {

// The control file the transfer keeps beside an unfinished download.
std::string ControlFilePath(const std::string& filePath);

// True when `filePath` has a control file beside it, i.e. the download that
// wrote it did not finish.
bool HasControlFile(const std::string& filePath);

// Removes the partial file and its control file. Returns true when neither
// is left afterwards.
bool RemovePartialDownload(const std::string& filePath);

// Removes only the control file (a finished download's file stays).
bool RemoveControlFile(const std::string& filePath);

}  // namespace zunvo::xldl

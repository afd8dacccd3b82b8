#pragma once

#include <optional>
#include <string>

#include "download/xl_api.h"

namespace zunvo::xldl {

// A download as the engine will run it, read from a TaskParam and checked:
// UTF-8 texts, a usable address, a plain file name, an absolute folder.
struct TaskRequest {
    std::string url;
    std::string cookies;   // without the "Cookie: " prefix; may be empty
    std::string fileName;  // no '/' and never "", "." or ".."
    std::string folder;    // absolute, without a trailing '/' (except "/")
};

// Reads the creation record. Null with `why` set when the address is not an
// http, https or ftp address, or the folder is not absolute, or the name is
// empty. A '/' in the name becomes '_' (a name is never a path); line breaks in
// the cookie text end it (they would start a new request header).
std::optional<TaskRequest> ReadCreateTaskParam(const download::TaskParam& param, std::string* why);

// Reads the file name and folder of a DelTempFile record; null when either is
// unusable (a name holding '/' is refused here: it never names a file this
// engine wrote).
struct FileLocation {
    std::string fileName;
    std::string folder;
    std::string path() const { return folder == "/" ? "/" + fileName : folder + "/" + fileName; }
};
std::optional<FileLocation> ReadDelTempFileParam(const download::TaskParam& param);

// A folder written the one way the engine compares folders: without trailing
// slashes and with repeated slashes folded.
std::string NormaliseFolder(const std::string& folder);

}  // namespace zunvo::xldl

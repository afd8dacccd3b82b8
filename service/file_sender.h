#pragma once

#include <httplib.h>

#include <filesystem>

namespace zunvo::service {

// Answers a GET for a file's bytes: the whole file (200) or the one byte
// range asked for (206 with Content-Range), or 416 for a range past the end.
// Accept-Ranges is always sent. The file is read and written out in large
// pieces.
void SendFile(const httplib::Request& req, httplib::Response& res,
              const std::filesystem::path& path);

// A MIME type from a file name's extension.
std::string MediaType(const std::filesystem::path& path);

}  // namespace zunvo::service

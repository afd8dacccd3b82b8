#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Resources embedded in the executable (the skin archives), found by number
// and type like Windows resources: zunvo_embed_skin() in CMake generates the
// registration of a zipped folder as (number, "ZIPRES").
namespace zunvo::toolkit {

struct ResourceBlob {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Called by generated code at start-up.
void RegisterResource(int id, std::string_view type, const unsigned char* data, std::size_t size);
// Null when no such resource is embedded. Type compared without regard to case.
const ResourceBlob* FindResource(int id, std::string_view type);

// A zip archive read from memory with libzip; names matched without regard
// to case and with either slash.
class ZipArchive {
public:
    // Copies the bytes. Check IsOpen(); ErrorText() says why it failed.
    ZipArchive(const void* data, std::size_t size);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool IsOpen() const;
    const std::string& ErrorText() const { return error_; }
    // False (with the reason in ErrorText) when missing or unreadable.
    bool Read(std::string_view name, std::string* bytes);
    bool Contains(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

// Lower-cases ASCII letters and turns backslashes into slashes; drops a
// leading "./" or "/".
std::string NormaliseResourceName(std::string_view name);

}  // namespace zunvo::toolkit

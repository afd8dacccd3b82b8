#pragma once

// A scratch folder beside the build (not /tmp, which may live in memory), so
// the disk syncs of what a bench writes there count; removed at the end.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zunvo::bench {

class WorkFolder {
public:
    // `prefix` names the folder ("bench-library" makes bench-library-XXXXXX).
    explicit WorkFolder(const std::string& prefix) {
        const char* build = std::getenv("ZUNVO_BUILD_DIR");
        std::string pattern =
            (std::filesystem::path(build && *build ? build : ".") / (prefix + "-XXXXXX"));
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace zunvo::bench

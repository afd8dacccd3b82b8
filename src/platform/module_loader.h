#pragma once

#include <memory>
#include <string>

namespace zunvo::platform {

// A shared module loaded by full path (dlopen), closed when the object goes.
class Module {
public:
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the module at `path`; null with `error` describing why (missing
    // file, not a module, unresolved symbols).
    static std::unique_ptr<Module> Load(const std::string& path, std::string* error);
    // Loads `fileName` from the program folder only, never from the library
    // search path.
    static std::unique_ptr<Module> LoadFromProgramFolder(const std::string& fileName,
                                                         std::string* error);

    // The address of an exported symbol, or null when it is not exported.
    void* Symbol(const char* name) const;
    template <typename Function>
    Function SymbolAs(const char* name) const {
        return reinterpret_cast<Function>(Symbol(name));
    }
    const std::string& path() const { return path_; }

private:
    Module(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};

}  // namespace zunvo::platform

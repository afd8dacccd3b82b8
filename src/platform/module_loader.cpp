#include "platform/module_loader.h"

#include <dlfcn.h>

#include "platform/paths.h"

namespace zunvo::platform {

Module::~Module() {
    if (handle_) {
        dlclose(handle_);
    }
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
    if (path.empty() || path.front() != '/') {
        if (error)
            *error = "not a full path: " + path;
        return nullptr;
    }
    if (!FileExists(path)) {
        if (error)
            *error = "no such module: " + path;
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        if (error)
            *error = reason ? reason : ("cannot load " + path);
        return nullptr;
    }
    return std::unique_ptr<Module>(new Module(handle, path));
}

std::unique_ptr<Module> Module::LoadFromProgramFolder(const std::string& fileName,
                                                      std::string* error) {
    if (fileName.find('/') != std::string::npos) {
        if (error)
            *error = "module name must not contain a folder: " + fileName;
        return nullptr;
    }
    return Load(ProgramFile(fileName), error);
}

void* Module::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace zunvo::platform

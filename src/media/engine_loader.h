#pragma once

#include <memory>
#include <string>

#include "media/engine_interface.h"
#include "platform/module_loader.h"

namespace zunvo::media {

// The engine object together with the module that made it: destroyed through
// the module's own export, and the module stays loaded until then.
class LoadedEngine {
public:
    LoadedEngine(std::unique_ptr<platform::Module> module, IPlayerEngine* engine,
                 EngineDestroyFunction destroy);
    ~LoadedEngine();
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    IPlayerEngine* get() const { return engine_; }

private:
    std::unique_ptr<platform::Module> module_;
    IPlayerEngine* engine_;
    EngineDestroyFunction destroy_;
};

// Loads the engine module at `modulePath` and creates the engine in `host`
// (null: headless). Null with `error` saying why: module missing or not
// loadable, exports missing, or the engine failing to start.
std::unique_ptr<LoadedEngine> LoadEngine(const std::string& modulePath, QWidget* host,
                                         std::string* error);

}  // namespace zunvo::media

/*
 * Loads a playback engine module, looks up its create and destroy exports, creates the engine, and
 * returns a LoadedEngine that holds module, engine and destroy export together, so the engine is
 * destroyed through its own module before that module is released.
 */
#include "media/engine_loader.h"

namespace zunvo::media {

LoadedEngine::LoadedEngine(std::unique_ptr<platform::Module> module, IPlayerEngine* engine,
                           EngineDestroyFunction destroy)
    : module_(std::move(module)), engine_(engine), destroy_(destroy) {}

// The body runs before the members are destroyed, so the engine goes through destroy_ while
// module_ is still loaded.
LoadedEngine::~LoadedEngine() {
    if (engine_ != nullptr) {
        destroy_(engine_);
    }
}

std::unique_ptr<LoadedEngine> LoadEngine(const std::string& modulePath, QWidget* host,
                                         std::string* error) {
    std::string loadError;
    std::unique_ptr<platform::Module> module = platform::Module::Load(modulePath, &loadError);
    if (!module) {
        *error = loadError;
        return nullptr;
    }
    auto create = module->SymbolAs<EngineCreateFunction>(kEngineCreateSymbol);
    auto destroy = module->SymbolAs<EngineDestroyFunction>(kEngineDestroySymbol);
    if (create == nullptr || destroy == nullptr) {
        *error = modulePath + ": not a playback engine module (entry points missing)";
        return nullptr;
    }
    // Starts as kEngineFailed so the error text names a result even if create never writes one.
    EngineResult result = kEngineFailed;
    IPlayerEngine* engine = create(kEngineAbiVersion, host, &result);
    if (engine == nullptr) {
        *error = modulePath + ": the engine did not start (result " + std::to_string(result) + ")";
        return nullptr;
    }
    return std::make_unique<LoadedEngine>(std::move(module), engine, destroy);
}

}  // namespace zunvo::media

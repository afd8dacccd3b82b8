// The module's entry points: the client makes and destroys the engine through
// these and talks to it through the contract interface only.
#include <memory>

#include "media/engine_interface.h"
#include "mpv_engine.h"

extern "C" __attribute__((visibility("default"))) zunvo::media::IPlayerEngine*
zunvo_player_engine_create(std::int32_t abiVersion, QWidget* host,
                           zunvo::media::EngineResult* result) {
    auto report = [result](zunvo::media::EngineResult value) {
        if (result != nullptr) {
            *result = value;
        }
    };
    if (abiVersion != zunvo::media::kEngineAbiVersion) {
        report(zunvo::media::kEngineInvalidArgument);
        return nullptr;
    }
    auto engine = std::make_unique<zunvo::player::MpvEngine>(host);
    if (!engine->ready()) {
        report(zunvo::media::kEngineFailed);
        return nullptr;
    }
    report(zunvo::media::kEngineOk);
    return engine.release();  // destroyed by zunvo_player_engine_destroy
}

extern "C" __attribute__((visibility("default"))) void zunvo_player_engine_destroy(
    zunvo::media::IPlayerEngine* engine) {
    std::unique_ptr<zunvo::media::IPlayerEngine> owned(engine);
}

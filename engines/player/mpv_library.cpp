#include "mpv_library.h"

#include <dlfcn.h>

#include <QLoggingCategory>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zunvo::player {

namespace {
Q_LOGGING_CATEGORY(lcLibrary, "zunvo.player")

// The file name the dynamic linker knows this API generation by;
// ZUNVO_MPV_LIBRARY names another build (a file name or a path).
std::string LibraryName() {
    if (const char* other = std::getenv("ZUNVO_MPV_LIBRARY"); other != nullptr && *other != 0) {
        return other;
    }
    return "libmpv.so." + std::to_string(MPV_CLIENT_API_VERSION >> 16);
}

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr) {
        qCWarning(lcLibrary) << "libmpv lacks" << name;
    }
    return *function != nullptr;
}

const MpvApi* Load() {
    std::string name = LibraryName();
    // Never closed: the core's threads and the decoders' state live as long
    // as the process.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        qCWarning(lcLibrary) << "libmpv could not be loaded:" << dlerror();
        return nullptr;
    }
    static MpvApi api{};
    bool complete = Find(library, "mpv_create", &api.create) &&
                    Find(library, "mpv_initialize", &api.initialize) &&
                    Find(library, "mpv_terminate_destroy", &api.terminate_destroy) &&
                    Find(library, "mpv_error_string", &api.error_string) &&
                    Find(library, "mpv_set_option_string", &api.set_option_string) &&
                    Find(library, "mpv_set_property_async", &api.set_property_async) &&
                    Find(library, "mpv_get_property_async", &api.get_property_async) &&
                    Find(library, "mpv_command_async", &api.command_async) &&
                    Find(library, "mpv_observe_property", &api.observe_property) &&
                    Find(library, "mpv_request_log_messages", &api.request_log_messages) &&
                    Find(library, "mpv_wait_event", &api.wait_event) &&
                    Find(library, "mpv_set_wakeup_callback", &api.set_wakeup_callback) &&
                    Find(library, "mpv_stream_cb_add_ro", &api.stream_cb_add_ro) &&
                    Find(library, "mpv_render_context_create", &api.render_context_create) &&
                    Find(library, "mpv_render_context_free", &api.render_context_free) &&
                    Find(library, "mpv_render_context_render", &api.render_context_render) &&
                    Find(library, "mpv_render_context_set_update_callback",
                         &api.render_context_set_update_callback) &&
                    Find(library, "mpv_render_context_update", &api.render_context_update);
    return complete ? &api : nullptr;
}
}  // namespace

const MpvApi* LoadMpv() {
    static const MpvApi* const api = Load();
    return api;
}

const MpvApi& Mpv() {
    const MpvApi* api = LoadMpv();
    if (api == nullptr) {
        std::abort();  // a core exists only after a successful load
    }
    return *api;
}

bool MpvInstalled() {
    std::string name = LibraryName();
    std::string path = name.find('/') != std::string::npos
                           ? name
                           : std::string(ZUNVO_MPV_LIBDIR) + "/" + name;
    if (access(path.c_str(), R_OK) == 0) {
        return true;
    }
    return LoadMpv() != nullptr;  // installed elsewhere: the loader's own search decides
}

}  // namespace zunvo::player

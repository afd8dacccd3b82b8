#pragma once

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

namespace zunvo::player {

// libmpv's functions, looked up when the first player core is made. The module
// does not link libmpv: an idle client, which has opened nothing yet, then
// carries neither libmpv nor the decoders and renderers it pulls in.
struct MpvApi {
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_set_property_async) set_property_async;
    decltype(&::mpv_get_property_async) get_property_async;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_request_log_messages) request_log_messages;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_stream_cb_add_ro) stream_cb_add_ro;
    decltype(&::mpv_render_context_create) render_context_create;
    decltype(&::mpv_render_context_free) render_context_free;
    decltype(&::mpv_render_context_render) render_context_render;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
    decltype(&::mpv_render_context_update) render_context_update;
};

// Loads libmpv once (later calls return the first outcome). Null when the
// library or one of its functions is missing; the reason is logged.
const MpvApi* LoadMpv();

// The loaded functions; only for code that holds a core, so LoadMpv succeeded.
const MpvApi& Mpv();

// Whether libmpv can be loaded, without loading it when its file is found
// where the build found it.
bool MpvInstalled();

}  // namespace zunvo::player

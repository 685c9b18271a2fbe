#pragma once

#include <glib.h>

#include <functional>

namespace tolva::platform::linuxdesktop {

// Gives `source` (an idle or timeout source) a task that runs once on `context`'s thread, attaches it, and
// returns it with the caller's reference still held: unref it, or keep it to destroy the source before it
// fires. The task is freed with the source, run or not.
inline GSource* attachTask(GMainContext* context, GSource* source, std::function<void()> task) {
    g_source_set_callback(
        source,
        [](void* data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](void* data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    return source;
}

}  // namespace tolva::platform::linuxdesktop

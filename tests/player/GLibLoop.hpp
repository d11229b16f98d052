#pragma once

#include <chrono>

#include <glib.h>

namespace lumo::test {

// Iterates GLib's default context, where the GLib scheduler's timers run, until `done` or
// the deadline. A timer of its own ends the wait even when nothing else is left to happen.
template <class Done>
bool iterateUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    bool timedOut = false;
    const guint deadline = g_timeout_add(
        static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(deadline);
    return done();
}

}  // namespace lumo::test

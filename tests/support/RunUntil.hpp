#pragma once

// Waiting for something that the program's event loop makes happen: Qt's loop in a program
// that links Qt (Qt6::Core defines QT_CORE_LIB), GLib's default context otherwise, where the
// GLib scheduler's timers and GStreamer's bus run.

#include <algorithm>
#include <chrono>
#include <functional>

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#include <QEventLoop>
#else
#include <glib.h>
#endif

namespace lumo::test {

// Handles the events that come within `limit`, at least one unless the limit passes first.
inline void waitForEvents(std::chrono::milliseconds limit) {
#ifdef QT_CORE_LIB
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                    int(std::min(limit, std::chrono::milliseconds(20)).count()));
#else
    // A timer of its own ends the wait even when nothing else is left to happen.
    bool timedOut = false;
    const guint deadline = g_timeout_add(
        guint(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(deadline);
#endif
}

// Runs the event loop until `done` holds or `timeout` passes; whether it held.
inline bool runUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        waitForEvents(left);
    }
    return true;
}

}  // namespace lumo::test

#pragma once

#include <gio/gio.h>

#include <cstdio>

namespace lumo::test {

// The start and the run of a stand-in Secret Service: it takes every message to it on the
// session bus through `calls`, owns the service's name (also from a stand-in still on its way
// out, and leaving it to the next), prints "ready" and serves until it is ended. `who` names
// it on stderr; `bus` is given the connection before the first call can come. Returns the
// program's status when it cannot start.
inline int serveAsSecretService(const char* who, GDBusMessageFilterFunction calls,
                                GDBusConnection** bus = nullptr) {
    GError* failure = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!connection) {
        std::fprintf(stderr, "%s: %s\n", who, failure->message);
        return 1;
    }
    if (bus)
        *bus = connection;
    g_dbus_connection_add_filter(connection, calls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 3u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!reply) {
        std::fprintf(stderr, "%s: %s\n", who, failure->message);
        return 1;
    }
    g_variant_unref(reply);
    std::puts("ready");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

}  // namespace lumo::test

// A Secret Service that takes every call and never answers: it owns the service's name on
// the session bus and drops whatever is sent to it. Prints "ready" once the name is its own,
// and then the name of each call it drops, one a line.

#include <gio/gio.h>

#include <cstdio>

namespace {

GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        std::printf("%s\n", g_dbus_message_get_member(message));
        std::fflush(stdout);
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

}  // namespace

int main() {
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!bus) {
        std::fprintf(stderr, "silent-secret-service: %s\n", failure->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, dropCalls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 3u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!reply) {
        std::fprintf(stderr, "silent-secret-service: %s\n", failure->message);
        return 1;
    }
    g_variant_unref(reply);
    std::puts("ready");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

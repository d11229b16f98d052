// A Secret Service that takes every call and never answers: it owns the service's name on
// the session bus and drops whatever is sent to it. Prints "ready" once the name is its own,
// and then the name of each call it drops, one a line.

#include <gio/gio.h>

#include <cstdio>

#include "tests/support/SecretServiceStandIn.hpp"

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
    return lumo::test::serveAsSecretService("silent-secret-service", dropCalls);
}

// A Secret Service whose one collection is locked and stays so: it opens sessions and finds
// the items asked for, all of them locked; storing answers that the collection is locked, and
// an unlock answers with a prompt. With "dismiss" the prompt is dismissed as soon as it is
// shown, as a user who cancels it; with "hold" it stays up until the caller dismisses it;
// with "garble" it completes with a result of the wrong type, which libsecret cannot take.
// Prints "ready" once the service's name is its own, and then the name of each call it takes,
// one a line.

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/SecretServiceStandIn.hpp"

namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

GDBusConnection* bus = nullptr;
enum class Prompt { dismiss, hold, garble } prompt = Prompt::dismiss;

void reply(GDBusMessage* call, GVariant* body) {
    GDBusMessage* answer = g_dbus_message_new_method_reply(call);
    if (body)
        g_dbus_message_set_body(answer, body);
    g_dbus_connection_send_message(bus, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(answer);
}

void refuse(GDBusMessage* call, const char* error, const char* text) {
    GDBusMessage* answer = g_dbus_message_new_method_error_literal(call, error, text);
    g_dbus_connection_send_message(bus, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(answer);
}

// What an unlock's prompt completes with when dismissed: nothing unlocked.
void promptDismissed() {
    const gchar* none[] = {nullptr};
    GVariant* result =
        prompt == Prompt::garble ? g_variant_new_string("") : g_variant_new_objv(none, -1);
    g_dbus_connection_emit_signal(bus, nullptr, kPromptPath, "org.freedesktop.Secret.Prompt",
                                  "Completed", g_variant_new("(bv)", TRUE, result), nullptr);
}

GVariant* properties(const char* path) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    if (std::strcmp(path, kServicePath) == 0) {
        const gchar* collections[] = {kCollectionPath, nullptr};
        g_variant_builder_add(&all, "{sv}", "Collections", g_variant_new_objv(collections, -1));
    } else {
        g_variant_builder_add(&all, "{sv}", "Locked", g_variant_new_boolean(TRUE));
    }
    return g_variant_new("(a{sv})", &all);
}

void answer(GDBusMessage* call) {
    const std::string member = g_dbus_message_get_member(call);
    const char* path = g_dbus_message_get_path(call);
    const gchar* none[] = {nullptr};
    const gchar* lockedItems[] = {kItemPath, nullptr};
    if (member == "GetAll") {
        reply(call, properties(path));
    } else if (member == "OpenSession") {
        const gchar* algorithm = nullptr;
        GVariant* input = nullptr;
        g_variant_get(g_dbus_message_get_body(call), "(&sv)", &algorithm, &input);
        g_variant_unref(input);
        if (g_strcmp0(algorithm, "plain") == 0)
            reply(call, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
        else
            refuse(call, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
    } else if (member == "SearchItems") {
        reply(call, g_variant_new("(^ao^ao)", none, lockedItems));
    } else if (member == "ReadAlias") {
        reply(call, g_variant_new("(o)", kCollectionPath));
    } else if (member == "CreateItem" || member == "Delete" || member == "GetSecrets" ||
               member == "SetSecret") {
        refuse(call, "org.freedesktop.Secret.Error.IsLocked", "the collection is locked");
    } else if (member == "Unlock") {
        reply(call, g_variant_new("(^aoo)", none, kPromptPath));
    } else if (member == "Prompt") {
        reply(call, nullptr);
        if (prompt != Prompt::hold)
            promptDismissed();
    } else if (member == "Dismiss") {
        reply(call, nullptr);
        promptDismissed();
    } else {
        refuse(call, "org.freedesktop.DBus.Error.UnknownMethod", member.c_str());
    }
}

// Calls come on GDBus's own thread; they are answered on the main one, in order.
GDBusMessage* takeCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Peer") != 0) {
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                auto* call = static_cast<GDBusMessage*>(data);
                std::printf("%s\n", g_dbus_message_get_member(call));
                std::fflush(stdout);
                answer(call);
                g_object_unref(call);
                return G_SOURCE_REMOVE;
            },
            message);
        return nullptr;
    }
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "dismiss";
    prompt = mode == "hold" ? Prompt::hold : mode == "garble" ? Prompt::garble : Prompt::dismiss;
    return lumo::test::serveAsSecretService("locked-secret-service", takeCalls, &bus);
}

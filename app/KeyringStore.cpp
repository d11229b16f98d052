/*
 * Keeps, reads and removes one secret through libsecret, with each call blocking until it is
 * answered. Each public call clears lastError_ and makes sure of the bus connection; lookup, store
 * and clear then open the service and address the item by schema and service attribute. GLib
 * objects are released by hand, before the result is judged, so that failure paths free them too.
 * Failures end up as text in lastError_, not as exceptions.
 */
#include "app/KeyringStore.hpp"

#include <libsecret/secret.h>

#include <utility>

#include "app/AppIdentity.hpp"
#include "foundation/Timings.hpp"

namespace lumo {

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kLabel = "lumo: the radio service login";
constexpr const char* kNoServiceText = "桌面没有密钥环服务（Secret Service），无法记住登录";
constexpr const char* kNoBusText = "没有会话总线，无法记住登录";

// Both statics live as long as the program because the schema keeps only the pointer from
// name.c_str(), and name must be initialised first. The entry with a null name ends the attribute
// list. The schema name takes part in matching, so changing the desktop id or the suffix would put
// secrets already stored out of reach.
const SecretSchema* loginSchema() {
    static const std::string name = std::string(identity::kDesktopId) + KeyringStore::kSchemaSuffix;
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{KeyringStore::kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Takes over the error and frees it; the caller's pointer must not be used afterwards. A null
// error gives "unknown error".
std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

// The session bus, as GLib shares it within the program: libsecret's Secret Service proxy
// lives on it too.
struct KeyringStore::Bus {
    // Holds one reference to the shared connection, given back in the destructor.
    GDBusConnection* connection = nullptr;
    ~Bus() {
        if (connection)
            g_object_unref(connection);
    }

    bool connect(std::string& error) {
        // An open connection is reused. A closed one is released and asked for anew, so a store
        // can recover after losing the bus.
        if (connection && !g_dbus_connection_is_closed(connection))
            return true;
        g_clear_object(&connection);
        GError* failure = nullptr;
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
        if (!connection) {
            error = takeMessage(failure);
            return false;
        }
        return true;
    }

    // A call to the bus itself; null on failure.
    GVariant* askBus(const char* method, GVariant* parameters, const char* replyType) {
        // The bus name is passed twice, as destination and as interface. A reply of another type
        // than replyType counts as a failure, and the caller must unref what it gets.
        return g_dbus_connection_call_sync(
            connection, kBusName, kBusPath, kBusName, method, parameters, G_VARIANT_TYPE(replyType),
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timing::kKeyringCall.count()), nullptr,
            nullptr);
    }

    bool hasOwnerOrStarter(const char* name) {
        bool found = false;
        // A failed call counts as "no owner" and falls through to the second question.
        if (GVariant* owned = askBus("NameHasOwner", g_variant_new("(s)", name), "(b)")) {
            gboolean has = FALSE;
            g_variant_get(owned, "(b)", &has);
            g_variant_unref(owned);
            found = has;
        }
        if (found)
            return true;
        // Started on demand by the bus, as many desktops do.
        if (GVariant* startable = askBus("ListActivatableNames", nullptr, "(as)")) {
            GVariantIter* names = nullptr;
            g_variant_get(startable, "(as)", &names);
            const gchar* each = nullptr;
            // "&s" lends each string from the reply without copying it, so the reply is released
            // only after the loop. The search stops at the first match.
            while (!found && g_variant_iter_next(names, "&s", &each))
                found = g_strcmp0(each, name) == 0;
            g_variant_iter_free(names);
            g_variant_unref(startable);
        }
        return found;
    }

    // libsecret's proxy of the Secret Service, with a session open for passing secrets;
    // null on failure.
    static SecretService* openService(std::string& error) {
        GError* failure = nullptr;
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure);
        if (!service) {
            error = takeMessage(failure);
            return nullptr;
        }
        // Set once the service is open, so it limits the later calls through this proxy, not the
        // opening itself. The caller owns the returned reference.
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service),
                                         static_cast<int>(timing::kKeyringCall.count()));
        return service;
    }
};

KeyringStore::KeyringStore(std::string serviceAddress)
    : serviceAddress_(std::move(serviceAddress)), bus_(std::make_unique<Bus>()) {}

KeyringStore::~KeyringStore() = default;

// The two failures differ in lastError_: without a bus it holds GLib's message, while without a
// service it stays empty and only `why` tells.
bool KeyringStore::available(std::string* why) {
    lastError_.clear();
    if (!bus_->connect(lastError_)) {
        if (why)
            *why = kNoBusText;
        return false;
    }
    if (!bus_->hasOwnerOrStarter(kSecretServiceName)) {
        if (why)
            *why = kNoServiceText;
        return false;
    }
    return true;
}

namespace {

// The table frees its keys and values with g_free, so both are duplicated, even the constant key.
// The caller unrefs the table.
GHashTable* attributesFor(const std::string& serviceAddress) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup(KeyringStore::kServiceAttribute),
                        g_strdup(serviceAddress.c_str()));
    return attributes;
}

}  // namespace

// An absent result with an empty lastError_ means nothing is stored for this address; with a text
// in it, the keyring could not be asked.
std::optional<std::string> KeyringStore::lookup() {
    lastError_.clear();
    if (!bus_->connect(lastError_))
        return std::nullopt;
    SecretService* service = Bus::openService(lastError_);
    if (!service)
        return std::nullopt;
    GHashTable* attributes = attributesFor(serviceAddress_);
    GError* failure = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(service, loginSchema(), attributes, nullptr, &failure);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    // Tested before the value, since a null value alone is the ordinary answer for "not found".
    if (failure) {
        lastError_ = takeMessage(failure);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length before the unref, because the bytes belong to the value.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
}

// Storing again for the same address updates the existing item, as its attributes are the same.
bool KeyringStore::store(const std::string& secret) {
    lastError_.clear();
    if (!bus_->connect(lastError_))
        return false;
    SecretService* service = Bus::openService(lastError_);
    if (!service)
        return false;
    GHashTable* attributes = attributesFor(serviceAddress_);
    // Makes libsecret's own copy, so the caller's string is not needed afterwards.
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* failure = nullptr;
    const bool stored =
        secret_service_store_sync(service, loginSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  kLabel, value, nullptr, &failure);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (!stored)
        lastError_ = takeMessage(failure);
    return stored;
}

// Succeeds when there was nothing to remove as well, so it can be repeated without harm.
bool KeyringStore::clear() {
    lastError_.clear();
    if (!bus_->connect(lastError_))
        return false;
    SecretService* service = Bus::openService(lastError_);
    if (!service)
        return false;
    GHashTable* attributes = attributesFor(serviceAddress_);
    GError* failure = nullptr;
    // False without an error means there was nothing to remove.
    secret_service_clear_sync(service, loginSchema(), attributes, nullptr, &failure);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    // The error decides, not the call's return value, which is also false when no item matched.
    if (failure) {
        lastError_ = takeMessage(failure);
        return false;
    }
    return true;
}

}  // namespace lumo

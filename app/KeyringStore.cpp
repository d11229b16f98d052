#include "app/KeyringStore.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "app/AppIdentity.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/Timings.hpp"

namespace lumo {

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kLabel = "lumo: the radio service login";
constexpr const char* kNoServiceText = "桌面没有密钥环服务（Secret Service），无法记住登录";
constexpr const char* kNoBusText = "没有会话总线，无法记住登录";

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

std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// One operation on the keyring, all its calls together, is given up once timing::kKeyringCall
// has passed or the blocking call that runs it is given up (the program ends, say): a
// keyring that never answers, or waits for the user to unlock it, stops nothing for longer.
class OperationBound {
  public:
    OperationBound()
        : cancellable_(g_cancellable_new()),
          callCancelled_(blockingCallCancelled()),
          watcher_([this] { watch(); }) {}
    ~OperationBound() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    OperationBound(const OperationBound&) = delete;
    OperationBound& operator=(const OperationBound&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

  private:
    void watch() {
        const auto deadline = std::chrono::steady_clock::now() + timing::kKeyringCall;
        std::unique_lock lock(mutex_);
        while (!over_) {
            if (std::chrono::steady_clock::now() >= deadline ||
                (callCancelled_ && callCancelled_->load())) {
                g_cancellable_cancel(cancellable_);
                return;
            }
            // The cancel flag has no signal of its own: it is looked at every few tens of ms.
            ended_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    GCancellable* cancellable_;
    const std::atomic<bool>* callCancelled_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread watcher_;  // last: it uses the members above
};

// The bound of the operation the calling thread runs; null outside one.
thread_local OperationBound* currentBound = nullptr;

GCancellable* boundCancellable() {
    return currentBound ? currentBound->cancellable() : nullptr;
}

// Runs for the length of one public operation of the store.
struct BoundScope {
    OperationBound bound;
    OperationBound* outer = currentBound;
    BoundScope() { currentBound = &bound; }
    ~BoundScope() { currentBound = outer; }
};

}  // namespace

// The session bus, as GLib shares it within the program: libsecret's Secret Service proxy
// lives on it too.
struct KeyringStore::Bus {
    GDBusConnection* connection = nullptr;
    ~Bus() {
        if (connection)
            g_object_unref(connection);
    }

    bool connect(std::string& error) {
        if (connection && !g_dbus_connection_is_closed(connection))
            return true;
        g_clear_object(&connection);
        GError* failure = nullptr;
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, boundCancellable(), &failure);
        if (!connection) {
            error = takeMessage(failure);
            return false;
        }
        return true;
    }

    // A call to the bus itself; null on failure.
    GVariant* askBus(const char* method, GVariant* parameters, const char* replyType) {
        return g_dbus_connection_call_sync(
            connection, kBusName, kBusPath, kBusName, method, parameters, G_VARIANT_TYPE(replyType),
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timing::kKeyringCall.count()),
            boundCancellable(), nullptr);
    }

    bool hasOwnerOrStarter(const char* name) {
        bool found = false;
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
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, boundCancellable(), &failure);
        if (!service) {
            error = takeMessage(failure);
            return nullptr;
        }
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service),
                                         static_cast<int>(timing::kKeyringCall.count()));
        return service;
    }
};

KeyringStore::KeyringStore(std::string serviceAddress)
    : serviceAddress_(std::move(serviceAddress)), bus_(std::make_unique<Bus>()) {}

KeyringStore::~KeyringStore() = default;

bool KeyringStore::available(std::string* why) {
    const BoundScope bounded;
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

GHashTable* attributesFor(const std::string& serviceAddress) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup(KeyringStore::kServiceAttribute),
                        g_strdup(serviceAddress.c_str()));
    return attributes;
}

}  // namespace

std::optional<std::string> KeyringStore::lookup() {
    const BoundScope bounded;
    lastError_.clear();
    if (!bus_->connect(lastError_))
        return std::nullopt;
    SecretService* service = Bus::openService(lastError_);
    if (!service)
        return std::nullopt;
    GHashTable* attributes = attributesFor(serviceAddress_);
    GError* failure = nullptr;
    SecretValue* value = secret_service_lookup_sync(service, loginSchema(), attributes,
                                                    boundCancellable(), &failure);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (failure) {
        lastError_ = takeMessage(failure);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
}

bool KeyringStore::store(const std::string& secret) {
    const BoundScope bounded;
    lastError_.clear();
    if (!bus_->connect(lastError_))
        return false;
    SecretService* service = Bus::openService(lastError_);
    if (!service)
        return false;
    GHashTable* attributes = attributesFor(serviceAddress_);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* failure = nullptr;
    const bool stored =
        secret_service_store_sync(service, loginSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  kLabel, value, boundCancellable(), &failure);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (!stored)
        lastError_ = takeMessage(failure);
    return stored;
}

bool KeyringStore::clear() {
    const BoundScope bounded;
    lastError_.clear();
    if (!bus_->connect(lastError_))
        return false;
    SecretService* service = Bus::openService(lastError_);
    if (!service)
        return false;
    GHashTable* attributes = attributesFor(serviceAddress_);
    GError* failure = nullptr;
    // False without an error means there was nothing to remove.
    secret_service_clear_sync(service, loginSchema(), attributes, boundCancellable(), &failure);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (failure) {
        lastError_ = takeMessage(failure);
        return false;
    }
    return true;
}

}  // namespace lumo

#include "app/SecretLibrary.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <mutex>

namespace lumo {

namespace {

constexpr const char* kLibraryName = "libsecret-1.so.0";

struct Functions {
    decltype(&::secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&::secret_service_lookup_sync) serviceLookupSync = nullptr;
    decltype(&::secret_service_store_sync) serviceStoreSync = nullptr;
    decltype(&::secret_service_clear_sync) serviceClearSync = nullptr;
    decltype(&::secret_value_new) valueNew = nullptr;
    decltype(&::secret_value_get) valueGet = nullptr;
    decltype(&::secret_value_unref) valueUnref = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null until the library is loaded with every function the program calls.
const Functions* functions() {
    static Functions loaded;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        ok = resolve(library, "secret_service_get_sync", loaded.serviceGetSync) &&
             resolve(library, "secret_service_lookup_sync", loaded.serviceLookupSync) &&
             resolve(library, "secret_service_store_sync", loaded.serviceStoreSync) &&
             resolve(library, "secret_service_clear_sync", loaded.serviceClearSync) &&
             resolve(library, "secret_value_new", loaded.valueNew) &&
             resolve(library, "secret_value_get", loaded.valueGet) &&
             resolve(library, "secret_value_unref", loaded.valueUnref);
    });
    return ok ? &loaded : nullptr;
}

}  // namespace

bool SecretLibrary::load() {
    return functions() != nullptr;
}

}  // namespace lumo

// Every other function is reached only with a service that the first one opened.
extern "C" {

SecretService* secret_service_get_sync(SecretServiceFlags flags, GCancellable* cancellable,
                                       GError** error) {
    if (const lumo::Functions* f = lumo::functions())
        return f->serviceGetSync(flags, cancellable, error);
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the keyring library %s is missing",
                lumo::kLibraryName);
    return nullptr;
}

SecretValue* secret_service_lookup_sync(SecretService* service, const SecretSchema* schema,
                                        GHashTable* attributes, GCancellable* cancellable,
                                        GError** error) {
    return lumo::functions()->serviceLookupSync(service, schema, attributes, cancellable, error);
}

gboolean secret_service_store_sync(SecretService* service, const SecretSchema* schema,
                                   GHashTable* attributes, const gchar* collection,
                                   const gchar* label, SecretValue* value,
                                   GCancellable* cancellable, GError** error) {
    return lumo::functions()->serviceStoreSync(service, schema, attributes, collection, label,
                                               value, cancellable, error);
}

gboolean secret_service_clear_sync(SecretService* service, const SecretSchema* schema,
                                   GHashTable* attributes, GCancellable* cancellable,
                                   GError** error) {
    return lumo::functions()->serviceClearSync(service, schema, attributes, cancellable, error);
}

SecretValue* secret_value_new(const gchar* secret, gssize length, const gchar* content_type) {
    return lumo::functions()->valueNew(secret, length, content_type);
}

const gchar* secret_value_get(SecretValue* value, gsize* length) {
    return lumo::functions()->valueGet(value, length);
}

void secret_value_unref(gpointer value) {
    lumo::functions()->valueUnref(value);
}

}  // extern "C"

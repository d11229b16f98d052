/*
 * Defines libsecret's functions under their own names and forwards each call to the shared library
 * opened at run time. SecretLibrary::load() and the forwarders share one table of function
 * pointers, filled on the first call of functions(). The forwarders use that table without a
 * check, so calling one before load() has answered true may dereference null.
 */
#include "app/SecretLibrary.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <mutex>

namespace lumo {

namespace {

// decltype takes each signature from libsecret's header, so a forwarder that passes the wrong
// arguments fails to compile.
struct Functions {
    decltype(&::secret_password_storev) storev = nullptr;
    decltype(&::secret_password_store_finish) storeFinish = nullptr;
    decltype(&::secret_password_lookupv) lookupv = nullptr;
    decltype(&::secret_password_lookup_finish) lookupFinish = nullptr;
    decltype(&::secret_password_clearv) clearv = nullptr;
    decltype(&::secret_password_clear_finish) clearFinish = nullptr;
    decltype(&::secret_password_free) free = nullptr;
    decltype(&::secret_error_get_quark) errorQuark = nullptr;
};

// The cast cannot check the type: the name given must be that of the function the field was
// declared from.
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
    // There is one attempt per process, and its result stands: a library installed later is found
    // at the next run. Threads arriving meanwhile wait for the attempt to finish.
    std::call_once(once, [] {
        // RTLD_NOW makes unresolved symbols fail here rather than in a later call. Lookups go
        // through this handle, so they find the library's functions and not the forwarders of the
        // same names below. The handle stays open because the pointers are used until the program
        // ends.
        void* library = dlopen(SecretLibrary::kFileName, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        // Stops at the first missing function; ok then stays false and the partly filled table is
        // not handed out.
        ok = resolve(library, "secret_password_storev", loaded.storev) &&
             resolve(library, "secret_password_store_finish", loaded.storeFinish) &&
             resolve(library, "secret_password_lookupv", loaded.lookupv) &&
             resolve(library, "secret_password_lookup_finish", loaded.lookupFinish) &&
             resolve(library, "secret_password_clearv", loaded.clearv) &&
             resolve(library, "secret_password_clear_finish", loaded.clearFinish) &&
             resolve(library, "secret_password_free", loaded.free) &&
             resolve(library, "secret_error_get_quark", loaded.errorQuark);
    });
    return ok ? &loaded : nullptr;
}

}  // namespace

bool SecretLibrary::load() {
    return functions() != nullptr;
}

}  // namespace lumo

extern "C" {

void secret_password_storev(const SecretSchema* schema, GHashTable* attributes,
                            const gchar* collection, const gchar* label, const gchar* password,
                            GCancellable* cancellable, GAsyncReadyCallback callback,
                            gpointer user_data) {
    lumo::functions()->storev(schema, attributes, collection, label, password, cancellable,
                              callback, user_data);
}

gboolean secret_password_store_finish(GAsyncResult* result, GError** error) {
    return lumo::functions()->storeFinish(result, error);
}

void secret_password_lookupv(const SecretSchema* schema, GHashTable* attributes,
                             GCancellable* cancellable, GAsyncReadyCallback callback,
                             gpointer user_data) {
    lumo::functions()->lookupv(schema, attributes, cancellable, callback, user_data);
}

// The string returned belongs to the caller, who gives it back through secret_password_free() so
// that the library that allocated it releases it.
gchar* secret_password_lookup_finish(GAsyncResult* result, GError** error) {
    return lumo::functions()->lookupFinish(result, error);
}

void secret_password_clearv(const SecretSchema* schema, GHashTable* attributes,
                            GCancellable* cancellable, GAsyncReadyCallback callback,
                            gpointer user_data) {
    lumo::functions()->clearv(schema, attributes, cancellable, callback, user_data);
}

gboolean secret_password_clear_finish(GAsyncResult* result, GError** error) {
    return lumo::functions()->clearFinish(result, error);
}

void secret_password_free(gchar* password) {
    lumo::functions()->free(password);
}

// libsecret's SECRET_ERROR macro expands to this call, so even comparing an error's domain needs
// the library loaded.
GQuark secret_error_get_quark() {
    return lumo::functions()->errorQuark();
}

}  // extern "C"

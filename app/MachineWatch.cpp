/*
 * Follows the machine's sleep and network over a system bus connection of its own, by asynchronous
 * calls. start() leads to onConnected() and then listen(), which subscribes to both signals, asks
 * the bus for one answer to learn that the subscriptions stand, and asks logind for the delay
 * lock. From then on the sleep signal drives a cycle: tell the owner, give the lock back, take a
 * new one on waking. Callbacks reach the shared state through weak references, so the watch may be
 * destroyed while calls are under way.
 */
#include "app/MachineWatch.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "foundation/Timings.hpp"

namespace lumo {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kNetwork = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkPath = "/org/freedesktop/NetworkManager";
// NM_STATE_CONNECTED_GLOBAL: the machine reaches the internet.
constexpr guint32 kConnectedGlobally = 70;

}  // namespace

// Has to be owned by a shared_ptr before start() runs: newRef() draws on weak_from_this(), which
// is empty until then.
struct MachineWatch::Impl : std::enable_shared_from_this<MachineWatch::Impl> {
    explicit Impl(Handlers h) : handlers(std::move(h)), cancellable(g_cancellable_new()) {}
    // Cancelling comes first so that calls under way end early; their callbacks still run later,
    // find the weak reference expired and clean up after themselves.
    ~Impl() {
        g_cancellable_cancel(cancellable);
        if (connection) {
            for (guint id : {sleepSignal, networkSignal})
                if (id != 0)
                    g_dbus_connection_signal_unsubscribe(connection, id);
            g_object_unref(connection);
        }
        releaseLock();
        g_object_unref(cancellable);
    }

    Handlers handlers;
    GCancellable* cancellable;
    GDBusConnection* connection = nullptr;
    guint sleepSignal = 0;
    guint networkSignal = 0;
    bool listening = false;    // the bus has taken the subscriptions
    int lockFd = -1;           // logind's delay lock, while held
    bool lockAsked = false;    // a call for it is under way
    guint32 networkState = 0;  // NetworkManager's last state; 0 before any

    // GLib's callbacks may come after the watch is gone (a call's cancellation is told on a
    // later turn): each holds a weak share of its own. An async call's callback, called
    // once, frees it; a subscription's goes with the subscription.
    using Ref = std::weak_ptr<Impl>;
    gpointer newRef() { return new Ref(weak_from_this()); }
    static void freeRef(gpointer ref) { delete static_cast<Ref*>(ref); }
    static std::shared_ptr<Impl> lockRef(gpointer ref) { return static_cast<Ref*>(ref)->lock(); }
    // For callbacks that run once: the reference is freed on return whether or not the watch still
    // lives. Subscription callbacks may run many times and must use lockRef(), or the second
    // signal would read freed memory.
    static std::shared_ptr<Impl> takeRef(gpointer ref) {
        const std::unique_ptr<Ref> owned(static_cast<Ref*>(ref));
        return owned->lock();
    }

    void start() {
        GError* error = nullptr;
        // Only looks the address up, without connecting; if there is none the watch stays idle and
        // isListening() stays false.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!address) {
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &Impl::onConnected, newRef());
        g_free(address);
    }

    static void onConnected(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
        g_clear_error(&error);
        const std::shared_ptr<Impl> impl = takeRef(data);
        if (!made)
            return;
        // The connection was made but its watch has gone: the reference the finish call returned
        // has no other owner and is dropped here.
        if (!impl) {
            g_object_unref(made);
            return;
        }
        impl->listen(made);
    }

    void listen(GDBusConnection* made) {
        connection = made;
        // The bus going away ends nothing of the program's.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        sleepSignal = g_dbus_connection_signal_subscribe(
            connection, kLogin, kLoginManager, "PrepareForSleep", kLoginPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSleepSignal, newRef(), &Impl::freeRef);
        networkSignal = g_dbus_connection_signal_subscribe(
            connection, kNetwork, kNetwork, "StateChanged", kNetworkPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onNetworkSignal, newRef(), &Impl::freeRef);
        // The bus handles a connection's messages in order: once it answers this, it routes
        // the signals subscribed to above.
        g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                               G_DBUS_CALL_FLAGS_NONE,
                               static_cast<int>(timing::kSystemBusCall.count()), cancellable,
                               &Impl::onSubscribed, newRef());
        // Asked for after the sleep subscription, so that the signal on which the lock is given
        // back is already being listened for when the lock arrives.
        takeLock();
    }

    static void onSubscribed(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        g_clear_error(&error);
        const std::shared_ptr<Impl> impl = takeRef(data);
        if (impl && reply)
            impl->listening = true;
        if (reply)
            g_variant_unref(reply);
    }

    // logind lets the machine sleep once every delay lock is given back, or after its own
    // limit; without logind the call fails and nothing is held.
    void takeLock() {
        // One lock at a time: onLockTaken() overwrites lockFd, so a second call under way would
        // lose a descriptor and hold up sleep until logind's limit.
        if (!connection || lockFd >= 0 || lockAsked)
            return;
        lockAsked = true;
        g_dbus_connection_call_with_unix_fd_list(
            connection, kLogin, kLoginPath, kLoginManager, "Inhibit",
            g_variant_new("(ssss)", "sleep", "lumo", "The radio pauses before the machine sleeps",
                          "delay"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
            static_cast<int>(timing::kSystemBusCall.count()), nullptr, cancellable,
            &Impl::onLockTaken, newRef());
    }

    static void onLockTaken(GObject* source, GAsyncResult* result, gpointer data) {
        GUnixFDList* fds = nullptr;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                          &fds, result, &error);
        g_clear_error(&error);
        int fd = -1;
        if (reply && fds) {
            gint32 index = -1;
            // The reply holds an index into the descriptor list, not a descriptor: 0 means the
            // list's first. g_unix_fd_list_get() duplicates it, so the copy outlives the list and
            // has to be closed by its holder.
            g_variant_get(reply, "(h)", &index);
            fd = g_unix_fd_list_get(fds, index, nullptr);
        }
        if (reply)
            g_variant_unref(reply);
        if (fds)
            g_object_unref(fds);
        const std::shared_ptr<Impl> impl = takeRef(data);
        if (!impl) {
            // A lock granted to a watch that is gone is closed at once; left open, it would delay
            // sleep for as long as the program runs.
            if (fd >= 0)
                close(fd);
            return;
        }
        impl->lockAsked = false;
        impl->lockFd = fd;
    }

    void releaseLock() {
        // Closing the descriptor is what gives the lock back. The field is set to -1 first, so a
        // repeated call does nothing.
        if (lockFd >= 0)
            close(std::exchange(lockFd, -1));
    }

    static void onSleepSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) {
        // This strong reference keeps the state alive to the end, even if a handler destroys the
        // watch.
        const std::shared_ptr<Impl> impl = lockRef(data);
        if (!impl || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        if (sleeping) {
            // The handler runs before the lock goes: the other way round the machine could sleep
            // before the radio has paused. It must finish its work before it returns.
            if (impl->handlers.willSleep)
                impl->handlers.willSleep();
            impl->releaseLock();
        } else {
            impl->takeLock();
            if (impl->handlers.woke)
                impl->handlers.woke();
        }
    }

    static void onNetworkSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
        const std::shared_ptr<Impl> impl = lockRef(data);
        if (!impl || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
            return;
        guint32 state = 0;
        g_variant_get(parameters, "(u)", &state);
        // Tells only of a change into the connected state: with the states 70, 70, 20, 70 the
        // handler runs at the first and the last. The first counts because networkState starts at
        // 0.
        const bool cameBack = state == kConnectedGlobally && impl->networkState != state;
        impl->networkState = state;
        if (cameBack && impl->handlers.networkConnected)
            impl->handlers.networkConnected();
    }
};

MachineWatch::MachineWatch(Handlers handlers) : impl_(std::make_shared<Impl>(std::move(handlers))) {
    impl_->start();
}

MachineWatch::~MachineWatch() = default;

bool MachineWatch::isListening() const {
    return impl_->listening;
}

bool MachineWatch::holdsSleepLock() const {
    return impl_->lockFd >= 0;
}

}  // namespace lumo

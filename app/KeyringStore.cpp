/*
 * Looks up, stores and removes one login secret through libsecret, and asks the session bus
 * whether a Secret Service can be had, without blocking. An operation makes a heap-allocated Call
 * through begin, which registers it and starts its time bound; it then sets next and starts an
 * asynchronous call that comes back to Call::ready. ready runs that step, which either sets a
 * further next or ends in finish, and deletes the Call once no next remains. The unanswered calls
 * and the flag for a destroyed store are shared, so a late callback can still read them.
 */
#include "app/KeyringStore.hpp"

#include <libsecret/secret.h>

#include <set>
#include <utility>

#include "app/AppIdentity.hpp"
#include "app/SecretLibrary.hpp"
#include "foundation/Timings.hpp"

namespace lumo {

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kLabel = "lumo: the radio service login";
// This text and the next reach the user through checkAvailable's `why`; the English error lines in
// this code are meant for stderr.
constexpr const char* kNoServiceText = "桌面没有密钥环服务（Secret Service），无法记住登录";
constexpr const char* kNoBusText = "没有会话总线，无法记住登录";

// Both statics last for the whole program, and `name` must come first because the schema keeps its
// c_str() pointer. With SECRET_SCHEMA_NONE libsecret matches the schema name too, so changing the
// desktop id or the suffix makes secrets stored earlier unfindable. The null entry ends the
// attribute list.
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

// The table frees its keys and values with g_free, hence the g_strdup copies. The caller owns the
// returned reference and drops it once the libsecret call has started.
GHashTable* attributesFor(const std::string& serviceAddress) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup(KeyringStore::kServiceAttribute),
                        g_strdup(serviceAddress.c_str()));
    return attributes;
}

}  // namespace

// The calls of one store whose answer has not come; shared with each call, which may end
// after the store.
struct KeyringStore::Calls {
    // Plain pointers, not owners: finish takes a call out when it is answered, which may be well
    // before ready deletes it.
    std::set<Call*> underWay;
    bool storeGone = false;
};

// One operation, all its D-Bus calls together: one cancellable, one bound. Its outcome goes
// to the caller once, at the latest when the bound passes, even if libsecret has not given
// the call back by then; the call itself lives until libsecret does.
struct KeyringStore::Call {
    using Answer = std::function<void(const Outcome&, const std::optional<std::string>&)>;

    std::shared_ptr<Calls> calls;
    Answer answer;
    GCancellable* cancellable = g_cancellable_new();
    // The context of the thread that began the call. GIO delivers asynchronous results there, and
    // the bound is attached to it as well, so the steps and the timeout run on one thread and need
    // no lock.
    GMainContext* context = g_main_context_ref_thread_default();
    GSource* bound = nullptr;
    GDBusConnection* bus = nullptr;
    bool timedOut = false;
    bool givenUp = false;
    bool answered = false;
    // Takes the answer of the asynchronous call under way, of libsecret or the bus.
    std::function<void(GObject*, GAsyncResult*)> next;

    ~Call() {
        dropBound();
        g_clear_object(&bus);
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    // Harmless to repeat: finish calls it, then the destructor. The source holds a bare pointer to
    // this Call, so it must be destroyed before the Call is.
    void dropBound() {
        if (bound) {
            g_source_destroy(bound);
            g_source_unref(bound);
            bound = nullptr;
        }
    }

    static void ready(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        // Moved out before it runs, because a step may assign a new `next` and would otherwise
        // destroy the closure it is running in. The explicit null afterwards matters: a `next`
        // found set after the step means that another asynchronous call is under way, and the Call
        // stays alive for it.
        const auto step = std::move(call->next);
        call->next = nullptr;
        // After a timeout the caller has its answer already, so the late result is skipped and the
        // Call is just deleted.
        if (!call->answered)
            step(source, result);
        // Nothing more under way for it.
        if (!call->next)
            delete call;
    }

    // Gives the outcome to the caller, the first time only.
    void finish(const Outcome& outcome, const std::optional<std::string>& secret = std::nullopt) {
        if (answered)
            return;
        // Set before the callback runs, so whatever the callback sets off cannot answer a second
        // time. Leaving underWay first also means that a giveUp from inside the callback no longer
        // reaches this call.
        answered = true;
        calls->underWay.erase(this);
        dropBound();
        if (!calls->storeGone && answer) {
            const Answer taken = std::move(answer);
            taken(outcome, secret);
        }
    }

    // What a failure comes to; takes the error.
    Outcome failure(GError* error) const {
        Outcome outcome;
        // The flags are tested ahead of the error: a cancelled call comes back with an ordinary
        // cancellation error, which would otherwise be reported as `failed`.
        if (timedOut) {
            outcome = {Trouble::noAnswer, "no answer from the keyring within its time"};
        } else if (givenUp) {
            outcome = {Trouble::givenUp, "the keyring call was given up"};
        } else if (error && error->domain == SECRET_ERROR &&
                   error->code == SECRET_ERROR_IS_LOCKED) {
            outcome = {Trouble::locked, error->message ? error->message : "locked"};
        } else {
            // A null error is accepted and reads "unknown error".
            outcome = {Trouble::failed, error && error->message ? error->message : "unknown error"};
        }
        // Clears the local copy of the pointer, so the caller's own is stale from here on. The
        // message has been copied into the outcome by then.
        g_clear_error(&error);
        return outcome;
    }

    // Fails soon from the main context: without the library no call can start, and the
    // answer still comes later, as every answer does.
    void failSoon(const std::string& error) {
        next = [this, error](GObject*, GAsyncResult*) { finish({Trouble::failed, error}); };
        GSource* soon = g_idle_source_new();
        g_source_set_callback(
            soon,
            [](gpointer data) -> gboolean {
                ready(nullptr, nullptr, data);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(soon, context);
        // The context holds its own reference once the source is attached. Unlike `bound`, this
        // source need not be cancelled later, so none is kept.
        g_source_unref(soon);
    }
};

KeyringStore::KeyringStore(std::string serviceAddress)
    : serviceAddress_(std::move(serviceAddress)), calls_(std::make_shared<Calls>()) {}

KeyringStore::~KeyringStore() {
    // Set before the cancellations, so that an answer they bring about is dropped in finish
    // instead of reaching the owner of a destroyed store.
    calls_->storeGone = true;
    giveUp();
}

// The caller must set `next` and then start one asynchronous call with Call::ready, or use
// failSoon. Only ready deletes the Call; the timeout answers and cancels, but leaves the deletion
// to the callback that follows.
KeyringStore::Call* KeyringStore::begin(Call::Answer answer) {
    auto* call = new Call();
    call->calls = calls_;
    call->answer = std::move(answer);
    calls_->underWay.insert(call);
    // One timer covers the whole operation, however many D-Bus calls it chains.
    call->bound = g_timeout_source_new(static_cast<guint>(timing::kKeyringCall.count()));
    g_source_set_callback(
        call->bound,
        [](gpointer data) -> gboolean {
            auto* timed = static_cast<Call*>(data);
            timed->timedOut = true;
            // The outcome first: the cancellation may give the call back at once.
            timed->finish({Trouble::noAnswer, "no answer from the keyring within its time"});
            g_cancellable_cancel(timed->cancellable);
            return G_SOURCE_REMOVE;
        },
        call, nullptr);
    g_source_attach(call->bound, call->context);
    return call;
}

void KeyringStore::giveUp() {
    // A copy: a cancellation may answer at once and end its call.
    const std::set<Call*> underWay = calls_->underWay;
    for (Call* call : underWay) {
        // Set before cancelling, so that failure() sees it when the cancelled call comes back.
        call->givenUp = true;
        g_cancellable_cancel(call->cancellable);
    }
}

// A timed-out call is not counted, even while libsecret still holds it.
int KeyringStore::underWay() const {
    return static_cast<int>(calls_->underWay.size());
}

// Asks in up to three steps: connect to the session bus, see whether the service name has an
// owner, and if not, see whether the bus can start it. It uses GDBus alone, so it does not need
// the libsecret library loaded.
void KeyringStore::checkAvailable(Checked done) {
    // `failed` already carries one of the user texts set below. A timeout carries an English line
    // instead, so kNoServiceText replaces it.
    Call* call = begin([done](const Outcome& outcome, const std::optional<std::string>&) {
        // A bus that does not answer has no keyring to offer either.
        done(outcome.ok(), outcome.ok()                         ? std::string()
                           : outcome.trouble == Trouble::failed ? outcome.error
                                                                : std::string(kNoServiceText));
    });
    // `why` is read only when `there` is false, so success may pass null.
    const auto answer = [](Call* over, bool there, const char* why) {
        over->finish(there ? Outcome() : Outcome{Trouble::failed, why});
    };
    // Started on demand by the bus, as many desktops do.
    const auto askStarter = [answer](Call* asking) {
        asking->next = [asking, answer](GObject*, GAsyncResult* result) {
            GVariant* names = g_dbus_connection_call_finish(asking->bus, result, nullptr);
            bool found = false;
            if (names) {
                GVariantIter* each = nullptr;
                g_variant_get(names, "(as)", &each);
                const gchar* name = nullptr;
                // "&s" lends the string out of `names` without copying it: nothing to free here,
                // but `names` must stay until the loop is over.
                while (!found && g_variant_iter_next(each, "&s", &name))
                    found = g_strcmp0(name, kSecretServiceName) == 0;
                g_variant_iter_free(each);
                g_variant_unref(names);
            }
            answer(asking, found, kNoServiceText);
        };
        g_dbus_connection_call(asking->bus, kBusName, kBusPath, kBusName, "ListActivatableNames",
                               nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                               static_cast<int>(timing::kKeyringCall.count()), asking->cancellable,
                               Call::ready, asking);
    };
    // The steps capture by value, since this function has returned by the time they run.
    call->next = [call, answer, askStarter](GObject*, GAsyncResult* result) {
        call->bus = g_bus_get_finish(result, nullptr);
        if (!call->bus) {
            answer(call, false, kNoBusText);
            return;
        }
        call->next = [call, answer, askStarter](GObject*, GAsyncResult* owned) {
            GVariant* reply = g_dbus_connection_call_finish(call->bus, owned, nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            // An owner settles it. No owner, or a failed query, leads on to the list of startable
            // names, except after giveUp, when a further call on the cancelled cancellable would
            // be pointless.
            if (has)
                answer(call, true, nullptr);
            else if (call->givenUp)
                answer(call, false, kNoServiceText);
            else
                askStarter(call);
        };
        g_dbus_connection_call(
            call->bus, kBusName, kBusPath, kBusName, "NameHasOwner",
            g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
            static_cast<int>(timing::kKeyringCall.count()), call->cancellable, Call::ready, call);
    };
    // Started last, when `next` is in place for ready to run.
    g_bus_get(G_BUS_TYPE_SESSION, call->cancellable, Call::ready, call);
}

namespace {

std::string missingLibraryText() {
    return std::string("the keyring library ") + SecretLibrary::kFileName + " is missing";
}

}  // namespace

// Three results are possible: a secret with an ok outcome, no secret with an ok outcome when
// nothing is filed under this address, and no secret with a trouble when the call failed.
void KeyringStore::lookup(Found done) {
    Call* call = begin(done);
    if (!SecretLibrary::load()) {
        call->failSoon(missingLibraryText());
        return;
    }
    call->next = [call](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        gchar* text = secret_password_lookup_finish(result, &error);
        const Outcome outcome = error ? call->failure(error) : Outcome();
        std::optional<std::string> secret;
        if (text) {
            secret.emplace(text);
            // Overwrites libsecret's copy before freeing it, which g_free would not do.
            secret_password_free(text);
        }
        call->finish(outcome, outcome.ok() ? secret : std::nullopt);
    };
    GHashTable* attributes = attributesFor(serviceAddress_);
    secret_password_lookupv(loginSchema(), attributes, call->cancellable, Call::ready, call);
    g_hash_table_unref(attributes);
}

namespace {

// Lets store and clear, whose callers get an outcome alone, share the Answer type that begin
// takes.
KeyringStore::Call::Answer withoutSecret(KeyringStore::Done done) {
    return [done](const KeyringStore::Outcome& outcome, const std::optional<std::string>&) {
        done(outcome);
    };
}

}  // namespace

// libsecret updates an item whose attributes match, so storing again for the same address replaces
// the earlier secret instead of adding a second.
void KeyringStore::store(const std::string& secret, Done done) {
    Call* call = begin(withoutSecret(std::move(done)));
    if (!SecretLibrary::load()) {
        call->failSoon(missingLibraryText());
        return;
    }
    call->next = [call](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        const bool stored = secret_password_store_finish(result, &error);
        call->finish(stored ? Outcome() : call->failure(error));
    };
    GHashTable* attributes = attributesFor(serviceAddress_);
    secret_password_storev(loginSchema(), attributes, SECRET_COLLECTION_DEFAULT, kLabel,
                           secret.c_str(), call->cancellable, Call::ready, call);
    g_hash_table_unref(attributes);
}

void KeyringStore::clear(Done done) {
    Call* call = begin(withoutSecret(std::move(done)));
    if (!SecretLibrary::load()) {
        call->failSoon(missingLibraryText());
        return;
    }
    call->next = [call](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        // False without an error means there was nothing to remove.
        secret_password_clear_finish(result, &error);
        // The error alone decides here, unlike in store, where the returned boolean does.
        call->finish(error ? call->failure(error) : Outcome());
    };
    GHashTable* attributes = attributesFor(serviceAddress_);
    secret_password_clearv(loginSchema(), attributes, call->cancellable, Call::ready, call);
    g_hash_table_unref(attributes);
}

}  // namespace lumo

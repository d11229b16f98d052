#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumo {

// One secret text of the radio's in the desktop's keyring, through the Secret Service on
// the session bus (libsecret), filed under the service address it belongs to, so that a
// login for one radio service never goes to another. Every call returns at once; its answer
// comes later on the calling thread's main context (GLib's, which the window's event loop
// runs), within timing::kKeyringCall whatever the keyring does: one that never answers, or
// waits for the user to unlock it, is given up then. The secret is never logged; error lines
// say only what failed.
class KeyringStore {
  public:
    // The well-known name of the Secret Service, and what the secret is filed under: the
    // program's desktop id and this suffix, with the service's address as an attribute.
    static constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
    static constexpr const char* kSchemaSuffix = ".Login";
    static constexpr const char* kServiceAttribute = "service";

    // What kept a call from succeeding.
    enum class Trouble {
        none,
        locked,    // the collection stays locked: the user did not unlock it
        noAnswer,  // nothing came within the bound
        givenUp,   // giveUp, or the store went
        failed,    // anything else; `error` says what
    };
    struct Outcome {
        Trouble trouble = Trouble::none;
        std::string error;  // a line for stderr while trouble is not none
        bool ok() const { return trouble == Trouble::none; }
    };
    using Checked = std::function<void(bool there, const std::string& why)>;
    using Found = std::function<void(const Outcome&, const std::optional<std::string>& secret)>;
    using Done = std::function<void(const Outcome&)>;

    explicit KeyringStore(std::string serviceAddress);
    // Gives up what is under way; no answer comes after.
    ~KeyringStore();
    KeyringStore(const KeyringStore&) = delete;
    KeyringStore& operator=(const KeyringStore&) = delete;

    // Whether a Secret Service is on the bus or can be started there. When not, `why` says
    // so in a line the user may be shown.
    void checkAvailable(Checked done);
    // The secret kept for the service address; absent when there is none or the keyring
    // could not be asked (the outcome says which).
    void lookup(Found done);
    void store(const std::string& secret, Done done);
    // Succeeds also when there was nothing to remove.
    void clear(Done done);
    // Gives up every call under way: each answers givenUp soon, as the program ends.
    void giveUp();
    // Calls whose answer has not come yet.
    int underWay() const;
    const std::string& serviceAddress() const { return serviceAddress_; }

    struct Call;
    struct Calls;

  private:
    Call* begin(std::function<void(const Outcome&, const std::optional<std::string>&)> answer);

    std::string serviceAddress_;
    std::shared_ptr<Calls> calls_;
};

}  // namespace lumo

#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace lumo {

// One secret text of the radio's in the desktop's keyring, through the Secret Service on
// the session bus (libsecret), filed under the service address it belongs to, so that a
// login for one radio service never goes to another. Every call waits for the keyring (a
// locked one may ask the user to unlock it first): callers run them through runBlocking.
// The secret is never logged; error lines say only what failed.
class KeyringStore {
  public:
    // The well-known name of the Secret Service, and what the secret is filed under: the
    // program's desktop id and this suffix, with the service's address as an attribute.
    static constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
    static constexpr const char* kSchemaSuffix = ".Login";
    static constexpr const char* kServiceAttribute = "service";

    explicit KeyringStore(std::string serviceAddress);
    ~KeyringStore();
    KeyringStore(const KeyringStore&) = delete;
    KeyringStore& operator=(const KeyringStore&) = delete;

    // Whether a Secret Service is on the bus or can be started there. When not, `why` says
    // so in a line the user may be shown.
    bool available(std::string* why = nullptr);
    // The secret kept for the service address; absent when there is none or the keyring
    // could not be asked (lastError says which).
    std::optional<std::string> lookup();
    bool store(const std::string& secret);
    bool clear();
    const std::string& lastError() const { return lastError_; }
    const std::string& serviceAddress() const { return serviceAddress_; }

    struct Bus;

  private:
    std::string serviceAddress_;
    std::unique_ptr<Bus> bus_;  // the session bus, from the first call on
    std::string lastError_;
};

}  // namespace lumo

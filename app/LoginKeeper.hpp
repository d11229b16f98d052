#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/CUserInfo.hpp"

namespace lumo {

class KeyringStore;

// The login record as the keyring keeps it: user id, token, expiry, e-mail and user name,
// each as the service sent it. Never the password, which no record holds.
std::string loginRecordText(const CUserInfo& login);
// A logged-in record from that text; null when the text is no such record (it lacks the
// user id, the token or the expiry).
UserInfoPtr loginRecordFromText(const std::string& text);
// Whether the record's expiry, read as the login answer's is, has come; a record whose
// expiry names no moment counts as expired.
bool loginHasExpired(const CUserInfo& login, std::chrono::system_clock::time_point now);

// Keeps the login between runs, on request (记住登录): while on, the login held is kept in
// the desktop's keyring and found there at the next start; a login that ends (退出登录, a
// refusal, a failed login) and switching off remove it. Without a keyring the switch
// cannot be turned on and nothing is kept anywhere. Each keyring call waits in runBlocking.
class LoginKeeper {
  public:
    using Clock = std::chrono::system_clock;

    // `warn` gets each line meant for stderr (by default: stderr itself).
    explicit LoginKeeper(std::unique_ptr<KeyringStore> store,
                         std::function<void(const std::string&)> warn = nullptr);
    ~LoginKeeper();
    LoginKeeper(const LoginKeeper&) = delete;
    LoginKeeper& operator=(const LoginKeeper&) = delete;

    // Where the time comes from (tests give their own).
    std::function<Clock::time_point()> now = Clock::now;

    // At start: whether the keyring is there and, with the switch on, the login it keeps.
    // A kept login whose expiry has passed, or that makes no sense, is removed instead.
    UserInfoPtr open(bool switchedOn);
    bool available() const { return available_; }
    // Why the keyring cannot be used, while it cannot.
    const std::string& unavailableReason() const { return unavailableReason_; }
    bool switchedOn() const { return switchedOn_ && available_; }

    // Turns the switch; off removes what is kept, on keeps the login held (null: none).
    void setSwitchedOn(bool on, const UserInfoPtr& held);
    // After every change of the login: the login held now (null while logged out).
    void follow(const UserInfoPtr& held);

  private:
    bool store(const CUserInfo& login);
    void remove();

    std::unique_ptr<KeyringStore> store_;
    std::function<void(const std::string&)> warn_;
    bool available_ = false;
    std::string unavailableReason_;
    bool switchedOn_ = false;
    UserInfoPtr kept_;     // the record the keyring holds as far as this run knows; null: none
    UserInfoPtr refused_;  // the last record the keyring would not keep
};

}  // namespace lumo

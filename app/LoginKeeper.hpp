#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/KeyringStore.hpp"
#include "model/CUserInfo.hpp"

namespace lumo {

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
// cannot be turned on and nothing is kept anywhere. Nothing here waits for the keyring: its
// calls go one after another, in the order asked, each answer coming later on the main
// context, and what comes of them is told through the handlers below.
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
    // Whether the keyring is there, or the switch, has changed.
    std::function<void()> onChanged;
    // The login an earlier run kept, found after open; not told when a login came meanwhile.
    std::function<void(const UserInfoPtr&)> onFound;
    // The keyring would not keep the login: the switch is off since, and `why` says so in a
    // line for the window.
    std::function<void(const std::string& why)> onStoreFailed;

    // At start: asks whether the keyring is there and, with the switch on, for the login it
    // keeps, which comes through onFound. A kept login whose expiry has passed, or that makes
    // no sense, is removed instead.
    void open(bool switchedOn);
    // Until the keyring is found missing, it counts as there.
    bool available() const { return available_; }
    // Why the keyring cannot be used, while it cannot.
    const std::string& unavailableReason() const { return unavailableReason_; }
    bool switchedOn() const { return switchedOn_ && available_; }
    // Whether keyring calls are under way or yet to go.
    bool busy() const { return running_ || !steps_.empty(); }

    // Turns the switch; off removes what is kept, on keeps the login held (null: none).
    void setSwitchedOn(bool on, const UserInfoPtr& held);
    // After every change of the login: the login held now (null while logged out).
    void follow(const UserInfoPtr& held);

    // The line for the window when the keyring would not keep the login.
    static std::string storeFailedText(KeyringStore::Trouble trouble);

  private:
    using Step = std::function<void()>;
    void enqueue(Step step);
    void stepDone();
    void found(const KeyringStore::Outcome& outcome, const std::optional<std::string>& text);
    void store(const UserInfoPtr& login);
    void remove();
    void changed();

    std::unique_ptr<KeyringStore> store_;
    std::function<void(const std::string&)> warn_;
    bool available_ = true;
    std::string unavailableReason_;
    bool switchedOn_ = false;
    // The record the keyring holds, or will once the calls asked for are done; null: none.
    UserInfoPtr kept_;
    UserInfoPtr refused_;  // the last record the keyring would not keep
    // A login came, or the switch turned, since open: what the lookup finds is not wanted.
    bool lookupOvertaken_ = false;
    std::deque<Step> steps_;  // each starts one keyring call, whose answer runs stepDone
    bool running_ = false;
};

}  // namespace lumo

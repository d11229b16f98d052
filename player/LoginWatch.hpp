#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/Scheduler.hpp"
#include "service/CDoubanFMAPI.hpp"

namespace lumo {

// Keeps what the player publishes as "islogined" in step with the service client's login:
// a login, a logout or a refusal is noticed after the call that made it, and the passing of
// the login's expiry on a timer.
class LoginWatch {
  public:
    // `changed` publishes the new value; `expired` is called once the expiry has passed.
    LoginWatch(CDoubanFMAPI& client, std::shared_ptr<Scheduler> scheduler,
               std::function<void(bool)> changed, std::function<void()> expired);
    LoginWatch(const LoginWatch&) = delete;
    LoginWatch& operator=(const LoginWatch&) = delete;
    ~LoginWatch() { scheduler_->cancel(expiryTimer_); }

    // Logs in at the service, and watches the login that comes.
    bool Login(const std::string& userName, const std::string& Password);
    // Whether the service answered the last login at all, accepting or refusing it.
    bool reachedService() const { return reachedService_; }
    // Takes the client's login as it stands, without publishing it: the player's start.
    void adopt();
    // Publishes the login when it no longer says what the client holds.
    void notice();
    // Times the notice of the expiry of the login that now holds.
    void watchExpiry();

  private:
    CDoubanFMAPI& client_;
    std::shared_ptr<Scheduler> scheduler_;
    std::function<void(bool)> changed_;
    std::function<void()> expired_;
    bool published_ = false;
    bool reachedService_ = false;
    TimerId expiryTimer_ = 0;
};

}  // namespace lumo

/*
 * Carries the values of a login between the code that reads them and the code that builds forms or
 * checks expiry. The optional values are locked one by one, so reading several of them is not a
 * single snapshot. Holders of a UserInfoPtr share one record.
 */
#pragma once

#include <memory>

#include "model/Value.hpp"

namespace lumo {

// The login record: what a successful login answer handed out. It lives in memory only.
class CUserInfo {
  public:
    // A flag of its own: setting or clearing the token or user_id does not change it.
    bool islogin() const { return islogin_; }
    void setIslogin(bool v) { islogin_ = v; }
    MaybeValue user_id() const { return user_id_.get(); }
    void setUser_id(MaybeValue v) { user_id_.set(std::move(v)); }
    MaybeValue err() const { return err_.get(); }
    void setErr(MaybeValue v) { err_.set(std::move(v)); }
    MaybeValue token() const { return token_.get(); }
    void setToken(MaybeValue v) { token_.set(std::move(v)); }
    MaybeValue expire() const { return expire_.get(); }
    void setExpire(MaybeValue v) { expire_.set(std::move(v)); }
    MaybeValue r() const { return r_.get(); }
    void setR(MaybeValue v) { r_.set(std::move(v)); }
    MaybeValue user_name() const { return user_name_.get(); }
    void setUser_name(MaybeValue v) { user_name_.set(std::move(v)); }
    MaybeValue email() const { return email_.get(); }
    void setEmail(MaybeValue v) { email_.set(std::move(v)); }

  private:
    // A new record counts as not logged in until setIslogin(true).
    bool islogin_ = false;
    AtomicField<MaybeValue> user_id_;
    AtomicField<MaybeValue> err_;
    AtomicField<MaybeValue> token_;
    AtomicField<MaybeValue> expire_;
    AtomicField<MaybeValue> r_;
    AtomicField<MaybeValue> user_name_;
    AtomicField<MaybeValue> email_;
};

using UserInfoPtr = std::shared_ptr<CUserInfo>;

}  // namespace lumo

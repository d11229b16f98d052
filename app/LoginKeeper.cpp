#include "app/LoginKeeper.hpp"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/KeyringStore.hpp"
#include "foundation/BlockingWait.hpp"
#include "service/LoginExpiry.hpp"

namespace lumo {

namespace {

// The record's fields, under the service's own key names.
constexpr const char* kUserIdKey = "user_id";
constexpr const char* kTokenKey = "token";
constexpr const char* kExpireKey = "expire";
constexpr const char* kEmailKey = "email";
constexpr const char* kUserNameKey = "user_name";

void toStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

MaybeValue fieldOf(const nlohmann::json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return std::nullopt;
    return *it;
}

}  // namespace

std::string loginRecordText(const CUserInfo& login) {
    nlohmann::json record = nlohmann::json::object();
    const std::pair<const char*, MaybeValue> fields[] = {
        {kUserIdKey, login.user_id()},     {kTokenKey, login.token()},
        {kExpireKey, login.expire()},      {kEmailKey, login.email()},
        {kUserNameKey, login.user_name()},
    };
    for (const auto& [key, value] : fields) {
        if (value)
            record[key] = *value;
    }
    return record.dump();
}

UserInfoPtr loginRecordFromText(const std::string& text) {
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object())
        return nullptr;
    MaybeValue userId = fieldOf(record, kUserIdKey);
    MaybeValue token = fieldOf(record, kTokenKey);
    MaybeValue expire = fieldOf(record, kExpireKey);
    if (!userId || !token || !expire)
        return nullptr;
    auto login = std::make_shared<CUserInfo>();
    login->setIslogin(true);
    login->setUser_id(std::move(userId));
    login->setToken(std::move(token));
    login->setExpire(std::move(expire));
    login->setEmail(fieldOf(record, kEmailKey));
    login->setUser_name(fieldOf(record, kUserNameKey));
    return login;
}

bool loginHasExpired(const CUserInfo& login, std::chrono::system_clock::time_point now) {
    const std::optional<int64_t> seconds = expirySeconds(login.expire());
    return !seconds || expiryHasCome(*seconds, now);
}

LoginKeeper::LoginKeeper(std::unique_ptr<KeyringStore> store,
                         std::function<void(const std::string&)> warn)
    : store_(std::move(store)), warn_(warn ? std::move(warn) : toStderr) {}

LoginKeeper::~LoginKeeper() = default;

UserInfoPtr LoginKeeper::open(bool switchedOn) {
    switchedOn_ = switchedOn;
    kept_.reset();
    bool there = false;
    std::string why, error;
    std::optional<std::string> text;
    runBlocking([&] {
        there = store_->available(&why);
        if (there && switchedOn) {
            text = store_->lookup();
            error = store_->lastError();
        }
    });
    available_ = there;
    unavailableReason_ = there ? std::string() : why;
    if (!there || !switchedOn)
        return nullptr;
    if (!text) {
        if (!error.empty())
            warn_("lumo: cannot read the kept login from the keyring: " + error);
        return nullptr;
    }
    UserInfoPtr login = loginRecordFromText(*text);
    if (!login) {
        warn_("lumo: the login kept in the keyring is damaged; it is removed");
        remove();
        return nullptr;
    }
    // An expired login would only be refused: the next like asks for a new one.
    if (loginHasExpired(*login, now())) {
        remove();
        return nullptr;
    }
    kept_ = login;
    return login;
}

void LoginKeeper::setSwitchedOn(bool on, const UserInfoPtr& held) {
    if (!available_)
        return;
    switchedOn_ = on;
    if (on)
        follow(held);
    else
        remove();
}

void LoginKeeper::follow(const UserInfoPtr& held) {
    if (!switchedOn() || held == kept_)
        return;
    if (!held) {
        remove();
        return;
    }
    // A keyring that refused this login is not asked again for it: a locked one would be
    // asked at every request.
    if (held == refused_)
        return;
    if (store(*held))
        kept_ = held;
    else
        refused_ = held;
}

bool LoginKeeper::store(const CUserInfo& login) {
    const std::string text = loginRecordText(login);
    bool stored = false;
    std::string error;
    runBlocking([&] {
        stored = store_->store(text);
        error = store_->lastError();
    });
    if (!stored)
        warn_("lumo: cannot keep the login in the keyring: " + error);
    return stored;
}

void LoginKeeper::remove() {
    kept_.reset();
    bool removed = false;
    std::string error;
    runBlocking([&] {
        removed = store_->clear();
        error = store_->lastError();
    });
    if (!removed)
        warn_("lumo: cannot remove the kept login from the keyring: " + error);
}

}  // namespace lumo

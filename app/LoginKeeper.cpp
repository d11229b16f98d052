#include "app/LoginKeeper.hpp"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/KeyringStore.hpp"
#include "service/LoginExpiry.hpp"

namespace lumo {

namespace {

// The record's fields, under the service's own key names.
constexpr const char* kUserIdKey = "user_id";
constexpr const char* kTokenKey = "token";
constexpr const char* kExpireKey = "expire";
constexpr const char* kEmailKey = "email";
constexpr const char* kUserNameKey = "user_name";

// What the band says when the keyring would not keep the login; it holds nine such glyphs.
constexpr const char* kLockedText = "未记住：密钥环锁定";
constexpr const char* kNoAnswerText = "未记住：密钥环超时";
constexpr const char* kStoreFailedText = "未记住：密钥环出错";

void toStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A field that is JSON null counts as absent, so callers have one case to check.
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
        // An absent field leaves no key in the text, and fieldOf reads the missing key back as
        // absent.
        if (value)
            record[key] = *value;
    }
    return record.dump();
}

UserInfoPtr loginRecordFromText(const std::string& text) {
    // The false turns exceptions off: broken text gives a discarded value, refused below together
    // with valid JSON that is no object, such as 42.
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

// Defined here because the header only declares KeyringStore, and unique_ptr needs the whole type
// to delete it.
LoginKeeper::~LoginKeeper() = default;

std::string LoginKeeper::storeFailedText(KeyringStore::Trouble trouble) {
    switch (trouble) {
        case KeyringStore::Trouble::locked:
            return kLockedText;
        case KeyringStore::Trouble::noAnswer:
            return kNoAnswerText;
        default:
            return kStoreFailedText;
    }
}

void LoginKeeper::enqueue(Step step) {
    steps_.push_back(std::move(step));
    if (!running_)
        stepDone();
}

// Starts the next call asked for, if any; each call's answer comes back here.
void LoginKeeper::stepDone() {
    running_ = false;
    while (!running_ && !steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // A step that finds nothing to do leaves running_ false, and the next one goes.
        running_ = true;
        step();
    }
}

void LoginKeeper::changed() {
    if (onChanged)
        onChanged();
}

void LoginKeeper::open(bool switchedOn) {
    switchedOn_ = switchedOn;
    kept_.reset();
    lookupOvertaken_ = false;
    enqueue([this] {
        store_->checkAvailable([this](bool there, const std::string& why) {
            available_ = there;
            unavailableReason_ = there ? std::string() : why;
            // Without a keyring nothing asked of it can go.
            if (!there)
                steps_.clear();
            changed();
            stepDone();
        });
    });
    if (!switchedOn)
        return;
    enqueue([this] {
        if (!this->switchedOn() || lookupOvertaken_) {
            running_ = false;
            return;
        }
        store_->lookup(
            [this](const KeyringStore::Outcome& outcome, const std::optional<std::string>& text) {
                found(outcome, text);
                stepDone();
            });
    });
}

void LoginKeeper::found(const KeyringStore::Outcome& outcome,
                        const std::optional<std::string>& text) {
    if (!outcome.ok()) {
        warn_("lumo: cannot read the kept login from the keyring: " + outcome.error);
        return;
    }
    if (!text || lookupOvertaken_)
        return;
    UserInfoPtr login = loginRecordFromText(*text);
    if (!login) {
        warn_("lumo: the login kept in the keyring is damaged; it is removed");
        remove();
        return;
    }
    // An expired login would only be refused: the next like asks for a new one.
    if (loginHasExpired(*login, now())) {
        remove();
        return;
    }
    kept_ = login;
    if (onFound)
        onFound(login);
}

void LoginKeeper::setSwitchedOn(bool on, const UserInfoPtr& held) {
    if (!available_)
        return;
    switchedOn_ = on;
    lookupOvertaken_ = true;
    if (on) {
        // Asked by the user: a keyring that refused before is asked once more.
        refused_.reset();
        follow(held);
    } else {
        remove();
    }
}

void LoginKeeper::follow(const UserInfoPtr& held) {
    if (held)
        lookupOvertaken_ = true;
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
    store(held);
}

void LoginKeeper::store(const UserInfoPtr& login) {
    kept_ = login;
    const std::string text = loginRecordText(*login);
    enqueue([this, login, text] {
        store_->store(text, [this, login](const KeyringStore::Outcome& outcome) {
            if (!outcome.ok() && outcome.trouble != KeyringStore::Trouble::givenUp) {
                warn_("lumo: cannot keep the login in the keyring: " + outcome.error);
                if (kept_ == login)
                    kept_.reset();
                refused_ = login;
                // Switched off, as the user would have to: the next run does not look for a
                // login that was not kept.
                if (switchedOn_) {
                    switchedOn_ = false;
                    changed();
                    if (onStoreFailed)
                        onStoreFailed(storeFailedText(outcome.trouble));
                }
            }
            stepDone();
        });
    });
}

void LoginKeeper::remove() {
    kept_.reset();
    enqueue([this] {
        store_->clear([this](const KeyringStore::Outcome& outcome) {
            if (!outcome.ok() && outcome.trouble != KeyringStore::Trouble::givenUp)
                warn_("lumo: cannot remove the kept login from the keyring: " + outcome.error);
            stepDone();
        });
    });
}

}  // namespace lumo

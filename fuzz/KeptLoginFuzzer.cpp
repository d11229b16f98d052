// Any text in the keyring's place: reading it as a kept login never fails hard, its expiry
// lies inside the clock's range and is compared with any time of day, and a login read
// from it reads back the same from the text it is kept as.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/LoginKeeper.hpp"
#include "service/LoginExpiry.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void checkExpiry(const lumo::MaybeValue& expire) {
    const std::optional<int64_t> seconds = lumo::expirySeconds(expire);
    check(!seconds || (*seconds > 0 && *seconds <= lumo::kLatestExpirySeconds));
    const std::optional<lumo::WallClock::time_point> moment = lumo::loginExpiry(expire);
    check(moment.has_value() == seconds.has_value());
    for (const lumo::WallClock::time_point now :
         {lumo::WallClock::time_point::min(), lumo::WallClock::time_point(),
          lumo::WallClock::time_point::max()}) {
        if (seconds)
            check(lumo::expiryHasCome(*seconds, now) == (now >= *moment));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same reader takes the login answer's "expire".
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded())
        checkExpiry(value);

    const lumo::UserInfoPtr login = lumo::loginRecordFromText(text);
    if (!login)
        return 0;
    check(login->islogin() && login->user_id() && login->token() && login->expire());
    checkExpiry(login->expire());
    for (const lumo::WallClock::time_point now :
         {lumo::WallClock::time_point::min(), lumo::WallClock::time_point(),
          lumo::WallClock::time_point::max()})
        lumo::loginHasExpired(*login, now);

    const std::string kept = lumo::loginRecordText(*login);
    const lumo::UserInfoPtr again = lumo::loginRecordFromText(kept);
    check(again != nullptr);
    check(lumo::loginRecordText(*again) == kept);
    check(again->user_id() == login->user_id() && again->token() == login->token() &&
          again->expire() == login->expire() && again->email() == login->email() &&
          again->user_name() == login->user_name());
    return 0;
}

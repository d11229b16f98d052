/*
 * Turns a login's expiry value into whole seconds since 1970 and tests it against a clock time.
 * wholeSeconds parses the number or text, and expirySeconds then drops results of zero or less and
 * caps the rest. loginExpiry builds on that result.
 */
#include "service/LoginExpiry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace lumo {

namespace {

std::optional<int64_t> wholeSeconds(const Value& value) {
    // Tested before is_number_integer, which also accepts unsigned values; capping before the cast
    // keeps a huge one from turning negative.
    if (value.is_number_unsigned())
        return static_cast<int64_t>(
            std::min<uint64_t>(value.get<uint64_t>(), kLatestExpirySeconds));
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        // Clamped first because casting an out-of-range double is undefined; -1 stays negative, so
        // expirySeconds rejects it.
        return static_cast<int64_t>(std::clamp(d, -1.0, static_cast<double>(kLatestExpirySeconds)));
    }
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    int64_t seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (stop != end)
        return std::nullopt;
    // Overflowing digits are consumed to the end but leave seconds at 0, so the sign decides.
    if (error == std::errc::result_out_of_range)
        return text.starts_with('-') ? std::nullopt : std::optional<int64_t>(kLatestExpirySeconds);
    // Empty text ends up here, since stop equals end.
    if (error != std::errc())
        return std::nullopt;
    return seconds;
}

}  // namespace

std::optional<int64_t> expirySeconds(const MaybeValue& expire) {
    if (!expire)
        return std::nullopt;
    const std::optional<int64_t> seconds = wholeSeconds(*expire);
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return std::min(*seconds, kLatestExpirySeconds);
}

std::optional<WallClock::time_point> loginExpiry(const MaybeValue& expire) {
    const std::optional<int64_t> seconds = expirySeconds(expire);
    if (!seconds)
        return std::nullopt;
    return WallClock::time_point(std::chrono::seconds(*seconds));
}

// An expiry of 100 has not come at 99.9 s, floored to 99, but has at 100.0.
bool expiryHasCome(int64_t expirySeconds, WallClock::time_point now) {
    // Whole seconds of the clock's own: no conversion of a far time to a finer unit.
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count() >=
           expirySeconds;
}

}  // namespace lumo

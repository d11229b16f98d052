#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "model/Value.hpp"

namespace lumo {

using WallClock = std::chrono::system_clock;

// The latest moment a login is taken to end: far beyond any login, and far inside the range
// of every clock's time_point (a nanosecond clock ends in 2262).
inline constexpr int64_t kLatestExpirySeconds = int64_t{1} << 32;  // the year 2106

// The one reader of a login's "expire", as the service sends it and as the keyring keeps
// it: seconds since 1970, a number or its digits, a fraction cut to the whole second, and
// anything later than kLatestExpirySeconds taken as that. Absent when the value says no
// such moment (missing, not a number, zero or less).
std::optional<int64_t> expirySeconds(const MaybeValue& expire);

// The same moment as a time of day.
std::optional<WallClock::time_point> loginExpiry(const MaybeValue& expire);

// Whether a login that ends at `expirySeconds` has ended at `now`, for any `now` the clock
// can give.
bool expiryHasCome(int64_t expirySeconds, WallClock::time_point now);

}  // namespace lumo

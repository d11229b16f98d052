#pragma once

#include <chrono>
#include <optional>

#include "model/Value.hpp"

namespace lumo {

using WallClock = std::chrono::system_clock;

// The moment a login ends, from the login answer's "expire": seconds since 1970, sent as a
// number or as its digits. Absent when the value says no such moment (missing, not a
// whole number, zero or less): such a login ends only when the service refuses it.
std::optional<WallClock::time_point> loginExpiry(const MaybeValue& expire);

}  // namespace lumo

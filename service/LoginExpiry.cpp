/*
 * Reads the end of a login from a loosely typed value: wholeSeconds reduces a number or a text to
 * seconds, and loginExpiry accepts the result only when it is above zero.
 */
#include "service/LoginExpiry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace lumo {

namespace {

// Far enough for any login and near enough that no time_point overflows.
constexpr int64_t kLatestExpirySeconds = int64_t{1} << 40;

std::optional<int64_t> wholeSeconds(const Value& value) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_unsigned())
        return static_cast<int64_t>(
            std::min<uint64_t>(value.get<uint64_t>(), kLatestExpirySeconds));
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        // Converting a double outside the int64_t range is undefined, so the value is clamped
        // first; -1 can stand for everything below it, as loginExpiry refuses them alike.
        return static_cast<int64_t>(std::clamp(d, -1.0, static_cast<double>(kLatestExpirySeconds)));
    }
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc::result_out_of_range)
        return kLatestExpirySeconds;
    // from_chars stops at the first character it cannot use, so "12x" yields 12 but leaves end
    // short of the text's end and is refused, as is an empty text.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return seconds;
}

}  // namespace

std::optional<WallClock::time_point> loginExpiry(const MaybeValue& expire) {
    if (!expire)
        return std::nullopt;
    const std::optional<int64_t> seconds = wholeSeconds(*expire);
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return WallClock::time_point(std::chrono::seconds(std::min(*seconds, kLatestExpirySeconds)));
}

}  // namespace lumo

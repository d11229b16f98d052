/*
 * Keeps the service's length and the stream's measured one apart, the latter winning.
 */
#include "app/ShownLength.hpp"

#include "model/SongValues.hpp"

namespace lumo {

void ShownLength::startSong(const MaybeValue& serviceLength) {
    const std::optional<int32_t> seconds = lengthSeconds(serviceLength);
    service_ = seconds ? std::optional<int64_t>(*seconds) : std::nullopt;
    stream_.reset();
}

bool ShownLength::measured(std::optional<int64_t> streamSeconds) {
    // An absent or negative measure keeps the earlier one.
    if (!streamSeconds || *streamSeconds < 0)
        return false;
    const std::optional<int64_t> before = seconds();
    stream_ = streamSeconds;
    // With 240 from the service, a measured 240 returns false and 241 true.
    return seconds() != before;
}

}  // namespace lumo

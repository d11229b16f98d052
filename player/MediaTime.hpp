#pragma once

#include <cstdint>

namespace lumo {

// A playhead position or a length: `value` units of which `timescale` make one second.
// A timescale of 0 means the time is not known (yet).
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;

    bool isKnown() const { return timescale != 0; }
    bool operator==(const MediaTime&) const = default;
};

inline MediaTime MediaTimeMake(int64_t value, int32_t timescale) {
    return MediaTime{value, timescale};
}

// Whole seconds of a known time, truncated toward zero.
inline int64_t wholeSeconds(MediaTime t) {
    return t.value / t.timescale;
}

// The playhead has reached the item's length, compared exactly rather than in whole seconds,
// so that a song ends at its last sample. Both times known.
inline bool reachedEnd(MediaTime now, MediaTime length) {
    const int64_t nowSeconds = wholeSeconds(now), lengthSeconds = wholeSeconds(length);
    if (nowSeconds != lengthSeconds)
        return nowSeconds > lengthSeconds;
    // The parts of a second, each below its timescale, cross-multiplied within 64 bits.
    return (now.value % now.timescale) * int64_t{length.timescale} >=
           (length.value % length.timescale) * int64_t{now.timescale};
}

}  // namespace lumo

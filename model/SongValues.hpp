#pragma once

#include <cstdint>
#include <optional>

#include "foundation/TextForm.hpp"
#include "model/Value.hpp"

namespace lumo {

// The service sends a song's `like` and `length` as numbers or as their text, whichever it
// likes; both are read the same way, as whole numbers.

// A song is liked when its `like` reads as 1: the number 1 and the string "1" alike.
inline bool isLiked(const MaybeValue& like) {
    return intValue(like) == 1;
}

// The song's `length` in whole seconds; absent when it is missing, does not read as a
// number, or is negative.
inline std::optional<int32_t> lengthSeconds(const MaybeValue& length) {
    const std::optional<int32_t> seconds = readIntValue(length);
    if (!seconds || *seconds < 0)
        return std::nullopt;
    return seconds;
}

}  // namespace lumo

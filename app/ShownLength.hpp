#pragma once

#include <cstdint>
#include <optional>

#include "model/Value.hpp"

namespace lumo {

// The length a song is shown with, the total time and the progress bar's scale: the
// stream's own once the media player has measured it, the service's `length` until then,
// and unknown while neither is known (a missing, unreadable or negative `length`).
class ShownLength {
  public:
    void startSong(const MaybeValue& serviceLength);
    // The media player's measure of the stream, absent while it has none. True when the
    // length shown changes with it.
    bool measured(std::optional<int64_t> streamSeconds);
    std::optional<int64_t> seconds() const { return stream_ ? stream_ : service_; }

  private:
    std::optional<int64_t> service_;
    std::optional<int64_t> stream_;
};

}  // namespace lumo

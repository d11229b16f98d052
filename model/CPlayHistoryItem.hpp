#pragma once

#include <cstdint>
#include <memory>

#include "model/CSong.hpp"

namespace lumo {

// Song marks: what became of a song, sent to the service as one letter.
enum SongMark : int32_t {
    SongMarkRated = 0,    // "r": liked
    SongMarkUnrated = 1,  // "u": like taken back
    SongMarkBanned = 2,   // "b": never play it again
    SongMarkSkipped = 3,  // "s": skipped or played to its end
};

// One entry of the play history: the very song record the player played, and its mark.
class CPlayHistoryItem {
  public:
    SongPtr song() const { return song_.get(); }
    void setSong(SongPtr v) { song_.set(std::move(v)); }
    int32_t songmark() const { return songmark_; }
    void setSongmark(int32_t v) { songmark_ = v; }

  private:
    AtomicField<SongPtr> song_;
    int32_t songmark_ = 0;
};

using PlayHistoryItemPtr = std::shared_ptr<CPlayHistoryItem>;

}  // namespace lumo

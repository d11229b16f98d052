#pragma once

#include <cstdint>

typedef struct _GstElement GstElement;

namespace lumo {

// What is known of the current item's playhead and length, in nanoseconds (-1: not known):
// read from the pipeline and kept, so that a failed item still tells where it stood.
class GstPlayhead {
  public:
    // The playhead as the pipeline tells it now, or the last one known.
    int64_t position(GstElement* playbin) const;
    // The length, once the pipeline has told it.
    int64_t duration(GstElement* playbin) const;
    int64_t lastPosition() const { return lastPosition_; }
    int64_t knownDuration() const { return knownDuration_; }
    // A playhead stands at the item's length only once the item has ended: a length that was
    // only estimated (from a stream's bit rate) and proves short must not end a song early.
    int64_t beforeTheEnd(int64_t position) const;

    // A new item: nothing is known of it.
    void restart();
    // The pipeline went on to the next item from `previousPosition`: for a moment its playhead
    // may still tell the previous item's place, which is not taken for the new one's.
    void switched(int64_t previousPosition);
    // The length may have changed; it is asked for again.
    void forgetDuration() { knownDuration_ = -1; }
    // The item has ended: the playhead stands at its length, or, when the pipeline never told
    // one, the length is where the playhead stood. Returns that length.
    int64_t ended(GstElement* playbin);

  private:
    mutable int64_t lastPosition_ = -1;
    mutable int64_t knownDuration_ = -1;
    // After a switch: a position at or past this is the previous item's.
    mutable int64_t positionBeforeSwitch_ = -1;
};

}  // namespace lumo

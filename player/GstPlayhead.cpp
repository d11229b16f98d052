/*
 * Asks the playbin for position and length and keeps the last good answers, so that a failed query
 * returns the kept value.
 */
#include "player/GstPlayhead.hpp"

#include <gst/gst.h>

#include <algorithm>

namespace lumo {

int64_t GstPlayhead::position(GstElement* playbin) const {
    gint64 ns = -1;
    if (gst_element_query_position(playbin, GST_FORMAT_TIME, &ns) && ns >= 0) {
        // After a switch from 200 s, a reading of 200.1 s is ignored and -1 returned, while 0.05 s
        // is accepted and lifts the guard, so that the new item may later pass 200 s itself.
        if (positionBeforeSwitch_ >= 0 && ns >= positionBeforeSwitch_)
            return lastPosition_;  // still the previous item's
        positionBeforeSwitch_ = -1;
        lastPosition_ = ns;
    }
    return lastPosition_;
}

int64_t GstPlayhead::duration(GstElement* playbin) const {
    if (knownDuration_ >= 0)
        return knownDuration_;
    gint64 ns = -1;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) && ns > 0)
        knownDuration_ = ns;
    return knownDuration_;
}

int64_t GstPlayhead::beforeTheEnd(int64_t position) const {
    const int64_t length = knownDuration_;
    // With a length of 1000, positions 1000 and 1200 both give 999.
    return length > 0 && position >= length ? length - 1 : position;
}

void GstPlayhead::restart() {
    lastPosition_ = -1;
    knownDuration_ = -1;
    positionBeforeSwitch_ = -1;
}

void GstPlayhead::switched(int64_t previousPosition) {
    restart();
    positionBeforeSwitch_ = std::max<int64_t>(previousPosition, 0);
}

int64_t GstPlayhead::ended(GstElement* playbin) {
    int64_t length = duration(playbin);
    if (length < 0) {
        length = std::max<int64_t>(lastPosition_, 0);
        knownDuration_ = length;
    }
    lastPosition_ = length;
    return length;
}

}  // namespace lumo

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

namespace lumo {

// What stands in front of the audio output, whatever output it is: one fixed format, so that
// two songs of different rates or channel counts follow each other without the output being
// opened anew (which a sound card hears as a gap, and which loses the end of the song
// before), and the loudness gain of each song, changed where its stream begins and never
// within it. The output itself stays the caller's to choose and replace.
class GstOutputBin {
  public:
    // The format everything is played in.
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    // Puts the format and the gain in front of `output`, taking the caller's reference (a
    // floating one is sunk). Null bin when an element is missing.
    explicit GstOutputBin(GstElement* output);
    GstOutputBin(const GstOutputBin&) = delete;
    GstOutputBin& operator=(const GstOutputBin&) = delete;
    ~GstOutputBin();

    // The bin, to be given to playbin as its audio sink; held by this object. Null when it
    // could not be made.
    GstElement* element() const { return bin_; }

    // The gain (a factor, 1 for none) that the next stream to begin plays at; none: the one
    // before goes on. Any thread.
    void setGainOfNextStream(std::optional<double> gain);
    // The gain applied now.
    double gain() const;
    // Whether a stream has begun at a gain told for it.
    bool hasGain() const;

    // The next stream to begin waits before its first sample until its gain is told with
    // releaseHeldStream(), for `limit` at most, and then plays at `otherwise` (none: at the
    // gain before). Meanwhile the output has nothing to play, so nothing of the stream is
    // lost, and its start is late only by what the wait adds to the pipeline's own start.
    void holdNextStream(std::chrono::milliseconds limit,
                        std::optional<double> otherwise = std::nullopt);
    // The held stream's gain (none: the one before goes on), and it goes on. Nothing once
    // its wait has ended. Any thread.
    void releaseHeldStream(std::optional<double> gain);
    // No stream waits any more, nor will; one that waits goes on at the gain before.
    void cancelHold();

  private:
    enum class Hold {
        none,
        requested,  // the next stream to begin is to wait
        holding,    // it has begun and waits at its first sample
        released,   // its gain was told before its first sample
    };

    static unsigned onEvent(GstPad* pad, GstPadProbeInfo* info, void* self);
    static unsigned onBuffer(GstPad* pad, GstPadProbeInfo* info, void* self);
    void apply(double gain);  // with mutex_ held

    GstElement* bin_ = nullptr;
    GstElement* volume_ = nullptr;  // the bin's
    mutable std::mutex mutex_;      // guards the gains; the streaming thread reads them
    std::optional<double> nextGain_;
    double gain_ = 1.0;
    bool hasGain_ = false;
    Hold hold_ = Hold::none;
    std::optional<double> heldGain_;
    std::optional<double> unreleasedGain_;  // the held stream's when its wait runs out
    std::chrono::milliseconds holdLimit_{0};
    std::condition_variable released_;
};

}  // namespace lumo

#pragma once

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

  private:
    static unsigned onEvent(GstPad* pad, GstPadProbeInfo* info, void* self);

    GstElement* bin_ = nullptr;
    GstElement* volume_ = nullptr;  // the bin's
    mutable std::mutex mutex_;      // guards the gains; the streaming thread reads them
    std::optional<double> nextGain_;
    double gain_ = 1.0;
};

}  // namespace lumo

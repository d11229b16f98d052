#pragma once

// A test output for GStreamer: an audio sink that keeps real time as a sound card does and
// writes down every buffer it plays, which stream it belonged to, when it was due on the
// pipeline's clock and when it arrived, so that a test can hear what a listener would: whole
// songs, cut ends, the silence between two songs and a pause for want of data. A buffer that
// comes late by less than a sound card holds (200 ms; more under AddressSanitizer) is not
// heard, as with a card. It takes any rate and one or two channels, as a card does, and is
// opened anew when the format changes, as a card's output is: that counts as a stop. Put in
// place of the program's output by its description; the rest of the pipeline is the
// program's own.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::test {

class RecordingAudioSink {
  public:
    // The rate the window of quiet is measured at, and the one a buffer has by default.
    static constexpr int kRate = 44100;

    struct Buffer {
        std::chrono::steady_clock::time_point at;  // when it was played
        int stream = 0;                            // the stream starts the output had seen
        std::int64_t due = 0;          // on the pipeline's clock (ns): when it was to be heard
        std::int64_t arrived = 0;      // on the same clock: when it reached the output
        std::vector<int16_t> samples;  // one channel: the channels' mean
        int rate = kRate;              // samples per second
        int channels = 1;              // as the stream had them
    };

    // A stretch of one stream as it was heard, times on the pipeline's clock (ns).
    struct Song {
        int stream = 0;
        std::size_t samples = 0;            // per channel
        int rate = kRate, channels = 1;     // of its last buffer
        std::int64_t begins = 0, ends = 0;  // when its first sample was due; after its last
        std::int64_t firstArrived = 0;
        std::int64_t latest = 0;      // the most that a buffer of it arrived after it was due
        double hz = 0;                // the pitch of its tone, from its zero crossings
        std::size_t quietStarts = 0;  // where it falls silent: 10 ms windows with no tone
        double rms = 0;               // its loudness: the root mean square of its samples
        int peak = 0;                 // its loudest sample
        bool playedThrough = true;    // no buffer came later than a sound card would hide
    };

    // Registers the element once; a media player's output description that ends in it.
    static std::string description();
    // What every such sink of the process has heard.
    static RecordingAudioSink& shared();

    std::vector<Buffer> heard() const;
    // The buffers taken together by stream, in the order they were heard.
    std::vector<Song> songs() const;
    // How many times an output stopped (went from playing or paused to ready, or took a new
    // format).
    int stops() const;
    // Stops recorded after the first buffer of `stream` and before the first of `next`.
    int stopsBetween(int stream, int next) const;
    void clear();

    // Called by the element, on its streaming thread.
    void noteStreamStart();
    void noteStop();
    // A format for what follows; a change after something was played reopens the output.
    void noteFormat(int rate, int channels);
    void notePlayed(const int16_t* samples, std::size_t count, std::int64_t due,
                    std::int64_t arrived);

  private:
    mutable std::mutex mutex_;
    std::vector<Buffer> heard_;
    std::vector<std::pair<std::size_t, int>> stopsAt_;  // (buffers heard before it, stream)
    int stream_ = 0;
    int rate_ = kRate, channels_ = 1;
    bool playedInFormat_ = false;  // something was played since the format was set
};

// Seconds of silence between the end of one song and the start of the next: the time
// between them on the clock, and the wait for the next one's first buffer past what a sound
// card would hide.
double secondsBetween(const RecordingAudioSink::Song& before,
                      const RecordingAudioSink::Song& after);

}  // namespace lumo::test

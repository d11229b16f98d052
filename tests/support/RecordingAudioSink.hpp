#pragma once

// A test output for GStreamer: an audio sink that keeps real time as a sound card does and
// writes down every buffer it plays, when it played it and which stream it belonged to, so
// that a test can hear what a listener would: whole songs, cut ends and the silence between
// two songs. Put in place of the program's output by its description; the rest of the
// pipeline is the program's own.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::test {

class RecordingAudioSink {
  public:
    static constexpr int kRate = 44100;

    struct Buffer {
        std::chrono::steady_clock::time_point at;  // when it was played
        int stream = 0;                            // the stream starts the output had seen
        std::vector<int16_t> samples;              // one channel
    };

    // A stretch of one stream as it was heard.
    struct Song {
        int stream = 0;
        std::size_t samples = 0;
        std::chrono::steady_clock::time_point begins, ends;  // its first sample; after its last
        double hz = 0;                // the pitch of its tone, from its zero crossings
        std::size_t quietStarts = 0;  // where it falls silent: 10 ms windows with no tone
        bool playedThrough = true;    // no pause between its buffers
    };

    // Registers the element once; a media player's output description that ends in it.
    static std::string description();
    // What every such sink of the process has heard.
    static RecordingAudioSink& shared();

    std::vector<Buffer> heard() const;
    // The buffers taken together by stream, in the order they were heard.
    std::vector<Song> songs() const;
    // How many times an output stopped (went from playing or paused to ready).
    int stops() const;
    // Stops recorded after the first buffer of `stream` and before the first of `next`.
    int stopsBetween(int stream, int next) const;
    void clear();

    // Called by the element, on its streaming thread.
    void noteStreamStart();
    void noteStop();
    void notePlayed(const int16_t* samples, std::size_t count);

  private:
    mutable std::mutex mutex_;
    std::vector<Buffer> heard_;
    std::vector<std::pair<std::size_t, int>> stopsAt_;  // (buffers heard before it, stream)
    int stream_ = 0;
};

// Seconds between the end of one song and the start of the next.
double secondsBetween(const RecordingAudioSink::Song& before,
                      const RecordingAudioSink::Song& after);

}  // namespace lumo::test

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "net/AudioDownload.hpp"

typedef struct _GstBus GstBus;

namespace lumo {

// The loudness of a song held whole in memory, measured once on a thread of its own with
// GStreamer's ReplayGain analysis (ReplayGain 2's reference loudness), as fast as the song
// decodes: it is known before the song plays.
class LoudnessAnalysis {
  public:
    struct Loudness {
        double gainDb = 0;  // what brings the song to the reference loudness
        double peak = 1;    // its loudest sample, full scale being 1
    };

    // Starts the measurement of a download that has arrived whole; `done` is called on the
    // measuring thread once it has ended, measured or not, and never after destruction.
    // With a `stretch`, only the song's first stretch is measured, as it arrives: an estimate
    // of a song that has to start before it is in.
    LoudnessAnalysis(std::shared_ptr<const net::AudioDownload> download, std::function<void()> done,
                     std::optional<std::chrono::milliseconds> stretch = std::nullopt);
    LoudnessAnalysis(const LoudnessAnalysis&) = delete;
    LoudnessAnalysis& operator=(const LoudnessAnalysis&) = delete;
    // Stops the measurement and waits for its thread, which looks at once.
    ~LoudnessAnalysis();

    // Known once measured; never when the song could not be decoded.
    std::optional<Loudness> loudness() const;

    // The factor that plays a song of this loudness at the reference loudness, lowered so
    // that its peak stays below full scale.
    static double levellingGain(const Loudness& loudness);

  private:
    void measure(std::shared_ptr<const net::AudioDownload> download);

    std::function<void()> done_;
    std::optional<std::chrono::milliseconds> stretch_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // guards bus_ and result_
    GstBus* bus_ = nullptr;     // the measuring pipeline's while it runs
    std::optional<Loudness> result_;
    std::thread thread_;
};

}  // namespace lumo

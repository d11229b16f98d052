#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/Scheduler.hpp"
#include "player/MediaPlayer.hpp"

namespace lumo {

// The media player on GStreamer: one playbin, reused for every item, polled on a short
// timer of the scheduler (bus messages and position), so that it runs under any event loop.
class GstMediaPlayer : public MediaPlayer {
  public:
    // `audioSink` is a GStreamer bin description ("autoaudiosink", "fakesink sync=true").
    // The player keeps a share of the scheduler, whose timers drive it.
    explicit GstMediaPlayer(std::shared_ptr<Scheduler> scheduler,
                            std::string audioSink = "autoaudiosink");
    GstMediaPlayer(const GstMediaPlayer&) = delete;
    GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;
    ~GstMediaPlayer() override;

    bool replaceCurrentItem(const std::string& url) override;
    void removeCurrentItem() override;
    bool hasCurrentItem() const override;
    void play() override;
    void pause() override;
    int status() const override;
    void setVolume(double volume) override;
    double volume() const override;
    MediaTime currentTime() const override;
    MediaTime currentItemDuration() const override;
    TimeObserverId addPeriodicTimeObserver(MediaTime interval,
                                           std::function<void(MediaTime)> tick) override;
    void removeTimeObserver(TimeObserverId id) override;
    void setItemFailedHandler(std::function<void()> handler) override;

    // TLS peers of https streams are verified against the certificate authorities in this
    // PEM file instead of the system's store (for tests; verification is never off).
    void setCertificateAuthorityFile(std::string path);

    // False when the pipeline could not be built (no playbin, a bad sink description);
    // such a player never makes an item.
    bool isUsable() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumo

#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/Scheduler.hpp"
#include "player/MediaPlayer.hpp"

namespace lumo {

// Starts GStreamer for the process once, with the decoder ranks the player relies on; a
// second caller waits until the first is done. Every GstMediaPlayer calls it on its own
// thread.
void initGStreamer();

// The media player on GStreamer: one playbin, reused for every item. It is built, with its
// output and HTTP source, on a thread of its own from construction on, and waited for when
// it is first needed. The player looks at the pipeline when its bus has news (a watch on
// GLib's main context) and when a tick falls due, on timers of the scheduler, so that it
// also runs under an event loop without GLib.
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

#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Scheduler.hpp"
#include "player/GstPipeline.hpp"
#include "player/HeldSongs.hpp"
#include "player/MediaPlayer.hpp"

namespace lumo {

// The media player on GStreamer: one playbin, reused for every item. It is built, with its
// output and HTTP source, on a thread of its own from construction on, and waited for when
// it is first needed. The player looks at the pipeline when its bus has news (a watch on
// GLib's main context) and when a tick falls due, on timers of the scheduler, so that it
// also runs under an event loop without GLib.
//
// Songs play from memory: the current item's audio is fetched whole as it arrives and played
// while it comes, and the next item's is fetched once the current one's is in, so that the
// next item follows without a gap and both play on with the network gone. A song too long
// to hold streams from its address as the network layer found it.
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
    std::string soundingUrl() override;
    void play() override;
    void pause() override;
    int status() const override;
    void setVolume(double volume) override;
    double volume() const override;
    MediaTime currentTime() const override;
    MediaTime currentItemDuration() const override;
    void seek(MediaTime time) override;
    TimeObserverId addPeriodicTimeObserver(MediaTime interval,
                                           std::function<void(MediaTime)> tick) override;
    void removeTimeObserver(TimeObserverId id) override;
    void setItemFailedHandler(std::function<void()> handler) override;
    bool currentItemRefused() const override;
    void restartTransfers() override;
    bool hasOutput() const override;
    void setOutputChangedHandler(std::function<void()> handler) override;
    void setNextItem(const std::string& url) override;
    void setItemAdvancedHandler(std::function<void(const std::string&)> handler) override;
    void setLoudnessLevelling(bool on) override;
    bool loudnessLevelling() const override;
    void setGainOfLastSongs(std::optional<double> gain) override;
    std::optional<double> gainOfLastSongs() const override;

    // The loudness gain the output applies now (1 for none), for inspection.
    double outputGain() const;

    // How much is held in memory; the defaults are the program's.
    struct HoldingOptions {
        std::size_t budgetBytes = HeldSongs::kBudgetBytes;  // the two songs' bytes in all
        bool fetchAhead = true;  // the next item fetched ahead; otherwise only the current held
    };
    void setHoldingOptions(HoldingOptions options);
    // The addresses of the items whose audio is held whole now (current first), for
    // inspection.
    std::vector<std::string> heldItems() const;

    // TLS peers of https streams are verified against the certificate authorities in this
    // PEM file instead of the system's store (for tests; verification is never off).
    void setCertificateAuthorityFile(std::string path);

    // False when the pipeline could not be built (no playbin, a bad sink description);
    // such a player never makes an item.
    bool isUsable() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumo

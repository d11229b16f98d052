#pragma once

#include <cstdint>
#include <optional>

#include "model/CSong.hpp"

namespace lumo {

class MprisService;

// Tells the desktop's media controls what plays: the song, the play state, the position and
// the volume. Without them (in tests, or without a session bus) it tells nobody.
class DesktopControlsBridge {
  public:
    // Not owned.
    void setDesktopControls(MprisService* controls) { controls_ = controls; }
    MprisService* desktopControls() const { return controls_; }

    // The song, shown with that length (unknown counts as 0), and the play state; no song
    // tells that nothing plays.
    void tellSong(const SongPtr& song, std::optional<int64_t> lengthSeconds, bool playing);
    // The length the song that plays is shown with now (unknown counts as 0).
    void tellLength(std::optional<int64_t> lengthSeconds);
    void tellPlaying(bool playing);
    void tellPosition(int64_t seconds);
    void tellVolume(double volume);

  private:
    MprisService* controls_ = nullptr;
};

}  // namespace lumo

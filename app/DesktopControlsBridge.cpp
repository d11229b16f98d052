/*
 * Translates the radio's state into calls on the desktop's media controls, and does nothing while
 * no controls are set. tellSong() sends a whole track with its play state, and the other calls
 * each update a single value between songs. Position and volume are not part of the track, so they
 * have to be told separately.
 */
#include "app/DesktopControlsBridge.hpp"

#include <string>

#include "app/MprisService.hpp"
#include "app/SongDisplay.hpp"
#include "foundation/TextForm.hpp"

namespace lumo {

void DesktopControlsBridge::tellSong(const SongPtr& song, std::optional<int64_t> lengthSeconds,
                                     bool playing) {
    if (!controls_)
        return;
    if (!song) {
        controls_->setTrack(nullptr);
        return;
    }
    MprisTrack track;
    track.title = textForm(song->title());
    track.artist = textForm(song->artist());
    track.album = textForm(song->albumtitle());
    // A picture without a usable cover address gives an empty artUrl, and the track is still
    // shown.
    track.artUrl = CoverAddress(song->picture()).value_or(std::string());
    track.lengthSeconds = lengthSeconds.value_or(0);
    controls_->setTrack(&track);
    controls_->setPlaying(playing);
}

void DesktopControlsBridge::tellLength(std::optional<int64_t> lengthSeconds) {
    if (controls_)
        controls_->setLengthSeconds(lengthSeconds.value_or(0));
}

void DesktopControlsBridge::tellPlaying(bool playing) {
    if (controls_)
        controls_->setPlaying(playing);
}

void DesktopControlsBridge::tellPosition(int64_t seconds) {
    if (controls_)
        controls_->setPositionSeconds(seconds);
}

void DesktopControlsBridge::tellVolume(double volume) {
    if (controls_)
        controls_->setVolume(volume);
}

}  // namespace lumo

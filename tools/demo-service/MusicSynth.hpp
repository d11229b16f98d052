#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::demo {

// The musical character of one song. Everything else is derived from the seed, so the same
// recipe always renders the same samples.
struct SongRecipe {
    uint32_t seed = 1;
    double bpm = 100.0;
    int rootNote = 57;  // MIDI note of the key's tonic.
    bool minor = false;
    std::vector<int> progression{0, 5, 3, 4};  // Scale degrees, one chord per bar.
    double drums = 1.0;                        // 0 leaves the rhythm section out.
    double brightness = 0.5;                   // 0 is a soft sine lead, 1 a bright pluck.
    int seconds = 60;
    // When set, the song is a steady tone of this pitch, toneSamples long, that sounds at
    // full strength from its first sample to its last: a gap or a cut end shows in it.
    double toneHz = 0.0;
    int toneSamples = 0;     // per channel, at rate
    double toneLevel = 0.5;  // its peak, full scale being 1
    // How the song is recorded and encoded. Music is always kSampleRate stereo; a tone may
    // have another rate and one channel. kbps 0 is a variable bit rate.
    int rate = 44100;
    int channels = 2;
    int kbps = 128;
};

inline constexpr int kSampleRate = 44100;

// Renders interleaved 16-bit PCM of recipe.channels at recipe.rate, exactly recipe.seconds
// long (a tone: exactly toneSamples long).
std::vector<int16_t> renderSong(const SongRecipe& recipe);

// Writes a canonical 44-byte-header WAV file; false when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& interleaved,
              int rate = kSampleRate, int channels = 2);

}  // namespace lumo::demo

/*
 * Turns a song recipe into 16-bit PCM and writes PCM as a WAV file. A recipe with a tone becomes a
 * plain sine; any other goes through Composer, which places pads, bass, drums and melody bar by
 * bar on three stereo buses, applies echo and filtering to whole buses, and mixes them to a
 * normalised, faded result. Times are in seconds and become sample positions on the way into a
 * bus, which drops whatever falls past its end. Melody and drum noise draw from one seeded
 * generator, so the order of the drawing calls is part of how a song sounds.
 */
#include "tools/demo-service/MusicSynth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace lumo::demo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kTableSize = 4096;

// A small deterministic generator, so that a recipe always sounds the same.
class Random {
  public:
    // Multiplying by a large odd number sets neighbouring seeds far apart. The added constant
    // gives seed 0 a non-zero state; from a state of zero the shifts and xors in next() would
    // yield zero forever.
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uses the upper 24 bits, so the result is at least 0 and stays below 1.
    double uniform() { return (next() >> 8) / double(1u << 24); }
    double noise() { return uniform() * 2.0 - 1.0; }
    // A number from 0 to n - 1; n must be above zero.
    int below(int n) { return int(next() % uint32_t(n)); }

  private:
    uint32_t state_;
};

// One period of a waveform, read with linear interpolation; harmonics fall off so that the
// tables stay free of harsh aliasing at the pitches used here.
class Wavetable {
  public:
    // The table has one entry more than the period. Entry 4096 repeats entry 0, so at() can read i
    // + 1 for the last step without wrapping.
    explicit Wavetable(const std::vector<double>& harmonics) : samples_(kTableSize + 1) {
        for (int i = 0; i <= kTableSize; ++i) {
            double x = kTwoPi * i / kTableSize, v = 0;
            for (size_t k = 0; k < harmonics.size(); ++k) {
                v += harmonics[k] * std::sin(x * double(k + 1));
            }
            samples_[i] = float(v);
        }
        float peak = 0;
        for (float s : samples_) {
            peak = std::max(peak, std::abs(s));
        }
        // Scales the loudest point to 1, so that a voice's amplitude doesn't depend on how many
        // harmonics it has. At least one harmonic must be non-zero, or this would divide by zero.
        for (float& s : samples_) {
            s /= peak;
        }
    }
    float at(double phase) const {  // phase in [0, 1)
        // Phase 0.3 gives position 1228.8: the result lies 0.8 of the way from entry 1228 to entry
        // 1229. A phase of 1 or more would read past the table, so callers wrap it first.
        double pos = phase * kTableSize;
        int i = int(pos);
        double f = pos - i;
        return float(samples_[i] + (samples_[i + 1] - samples_[i]) * f);
    }

  private:
    std::vector<float> samples_;
};

// Equal-power gains for a position from -1 (left) to 1 (right).
struct Pan {
    double left, right;
    explicit Pan(double position) {
        // Maps -1..1 to an angle of 0..90 degrees. The squares of the two gains add up to 1: the
        // centre gives 0.707 on both sides, and -1 gives 1 and 0.
        const double a = (position + 1.0) * std::numbers::pi / 4.0;
        left = std::cos(a);
        right = std::sin(a);
    }
};

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n) : left(n, 0.f), right(n, 0.f) {}
    // Samples past the end are dropped, so voices can ring out beyond the song without checking
    // its length themselves.
    void add(size_t i, double v, const Pan& pan) {
        if (i < left.size()) {
            left[i] += float(v * pan.left);
            right[i] += float(v * pan.right);
        }
    }
};

// Note 69 is 440 Hz and twelve notes double the pitch: 81 gives 880 Hz, 57 gives 220 Hz.
double midiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Semitones above the root for the seven degrees of the scale, counted from 0.
constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor{0, 2, 3, 5, 7, 8, 10};

// Renders one song, once: the buses add up what is played, so a second render() would play on top
// of the first. It keeps a reference to the recipe, which has to outlive it.
class Composer {
  public:
    explicit Composer(const SongRecipe& r)
        : recipe_(r),
          random_(r.seed),
          total_(size_t(r.seconds) * kSampleRate),
          beat_(60.0 / r.bpm),
          pads_(total_),
          lead_(total_),
          rest_(total_),
          padTable_({1.0, 0.45, 0.28, 0.16, 0.09, 0.05}),
          bassTable_({1.0, 0.35, 0.12}),
          leadTable_(leadHarmonics(r.brightness)) {}

    std::vector<int16_t> render() {
        const double barLength = 4 * beat_;
        // One bar more than the length needs. At 120 beats per minute a bar lasts 2 seconds, so 30
        // seconds give 15 + 1 = 16 bars; bar 15 starts right at the end and is dropped by the
        // buses.
        const int bars = int(std::ceil(recipe_.seconds / barLength)) + 1;
        const bool tiny = bars < 8;  // Short songs play every voice from the first bar.
        // Comes before any drum, as both draw from random_. The tune thus depends on the seed
        // alone and stays the same when the recipe's drums change.
        makeMelody();
        for (int bar = 0; bar < bars; ++bar) {
            const double t0 = bar * barLength;
            const int degree = recipe_.progression[size_t(bar) % recipe_.progression.size()];
            // The last two bars, of which the extra one is cut off: with 16 bars the outro is
            // heard in bar 14, with a held bass note and neither drums nor melody.
            const bool outro = !tiny && bar >= bars - 2;
            padChord(t0, barLength, degree);
            if (tiny || bar >= 1) {
                bassBar(t0, degree, outro);
            }
            if (recipe_.drums > 0 && (tiny || bar >= 2) && !outro) {
                drumBar(t0, bar, tiny || bar >= 4);
            }
            // Beyond the intro and the outro, the melody also rests for the last two bars of every
            // third group of eight: bars 22 and 23, then 46 and 47.
            if ((tiny || bar >= 4) && !outro && (tiny || (bar / 8) % 3 != 2 || bar % 8 < 6)) {
                melodyBar(t0, bar, degree);
            }
        }
        // The effects run over finished buses, since echo and filter carry state from one sample
        // to the next across bar lines.
        echo(lead_, 0.75 * beat_, 0.32);
        lowPass(pads_, 1600.0);
        return master();
    }

  private:
    // Harmonic k gets brightness^(k-1) / k: 0.5 gives 1, 0.25, 0.083 and so on, while 1 gives the
    // slower fall 1, 1/2, 1/3 of a sawtooth. The lower limit keeps a little of the overtones at
    // brightness 0.
    static std::vector<double> leadHarmonics(double brightness) {
        std::vector<double> h;
        for (int k = 1; k <= 7; ++k) {
            h.push_back(std::pow(std::max(0.05, brightness), k - 1) / k);
        }
        return h;
    }

    // Rounds down to a sample index; a negative time becomes 0, as converting it to an unsigned
    // type would not be defined.
    size_t at(double seconds) const { return size_t(std::max(0.0, seconds) * kSampleRate); }

    int scaleNote(int degree) const {
        const auto& scale = recipe_.minor ? kMinor : kMajor;
        // Division rounds toward zero in C++, so negative degrees need a form of their own to
        // round down. Degree -1 gives octave -1 and step 6, the seventh just below the root;
        // degree 9 gives octave 1 and step 2, the third an octave up.
        int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
        int step = degree - octave * 7;
        return recipe_.rootNote + 12 * octave + scale[size_t(step)];
    }

    // A soft chord of three detuned voices per note, swelling in and fading out.
    void padChord(double t0, double length, int degree) {
        const double attack = 0.35, release = 0.8;
        for (int k = 0; k < 4; ++k) {
            // Root, third and fifth, and the root again an octave down for body.
            const int note = k == 3 ? scaleNote(degree) - 12 : scaleNote(degree + 2 * k);
            const double hz = midiToHz(note);
            const Pan pan((k - 1.5) * 0.35);
            // The three voices start at different points of the wave and run about 6 cents apart,
            // so they drift against each other instead of adding up to one louder voice.
            double phases[3] = {0.0, 0.33, 0.66};
            const double steps[3] = {hz / kSampleRate, hz * 1.0035 / kSampleRate,
                                     hz * 0.9966 / kSampleRate};
            // Each chord sounds 0.8 seconds into the next bar, where the next chord is swelling
            // in, so there is no hole at the bar line.
            const size_t start = at(t0), n = at(length + release);
            for (size_t i = 0; i < n; ++i) {
                const double t = double(i) / kSampleRate;
                double env = std::min(1.0, t / attack);
                if (t > length) {
                    env *= std::max(0.0, 1.0 - (t - length) / release);
                }
                double v = 0;
                for (int d = 0; d < 3; ++d) {
                    v += padTable_.at(phases[d]);
                    phases[d] += steps[d];
                    // One subtraction is enough as long as the step stays below 1, that is, the
                    // pitch below the sample rate.
                    if (phases[d] >= 1.0) {
                        phases[d] -= 1.0;
                    }
                }
                pads_.add(start + i, v * env * 0.045, pan);
            }
        }
    }

    // Plays one decaying note into a bus. A 6 ms rise avoids a click at the start, and after
    // length the note fades to silence within 0.12 seconds, however much level is left.
    void pluck(Stereo& bus, const Wavetable& table, double t0, double length, double hz, double amp,
               double decay, double position, double vibrato = 0) {
        const size_t start = at(t0), n = at(length + 0.12);
        const Pan pan(position);
        // The factor per sample that brings the level down to 1/e, about 0.37, after decay
        // seconds; multiplying by it spares an exp call for each sample.
        const double fall = std::exp(-1.0 / (decay * kSampleRate));
        double phase = 0, level = 1.0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kSampleRate;
            double env = level * (t < 0.006 ? t / 0.006 : 1.0);
            level *= fall;
            if (t > length) {
                env *= std::max(0.0, 1.0 - (t - length) / 0.12);
            }
            bus.add(start + i, table.at(phase) * env * amp, pan);
            double step = hz / kSampleRate;
            if (vibrato > 0) {
                // Bends the pitch 5.2 times a second, growing to its full depth over 0.3 seconds;
                // a vibrato of 0.004 swings it by 0.4 percent either way.
                step *= 1.0 + vibrato * std::min(1.0, t / 0.3) * std::sin(kTwoPi * 5.2 * t);
            }
            phase += step;
            phase -= std::floor(phase);
        }
    }

    void bassBar(double t0, int degree, bool outro) {
        // Onsets in beats, and the steps above the chord's root in scale degrees (4 is the
        // fifth, 7 the octave), so the bass stays inside the key on every chord.
        static const double kPatterns[][2][6] = {
            {{0, 1.5, 2, 3, 3.5, -1}, {0, 0, 0, 0, 4, 0}},
            {{0, 0.5, 2, 2.5, 3.5, -1}, {0, 0, 4, 4, 7, 0}},
            {{0, 1, 2, 3, -1, -1}, {0, 7, 4, 7, 0, 0}},
        };
        const auto& p = kPatterns[recipe_.seed % 3];
        // An onset of -1 ends a pattern that has fewer than six notes.
        for (int k = 0; k < 6 && p[0][k] >= 0; ++k) {
            // In the outro the first note alone is played, held for the whole bar.
            if (outro && k > 0) {
                break;
            }
            const double length = outro ? 4 * beat_ : 0.45 * beat_;
            const int note = scaleNote(degree + int(p[1][k])) - 24;
            pluck(rest_, bassTable_, t0 + p[0][k] * beat_, length, midiToHz(note), 0.34, 0.4, 0.0);
        }
    }

    // A sine falling from 126 Hz towards 46 Hz, with a 2 ms burst of noise as the click of the
    // beater.
    void kick(double t0, double amp) {
        const Pan pan(0.0);
        const size_t start = at(t0), n = at(0.45);
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kSampleRate;
            const double hz = 46.0 + 80.0 * std::exp(-t / 0.035);
            double v = std::sin(kTwoPi * phase) * std::exp(-t / 0.22);
            v += random_.noise() * std::exp(-t / 0.002) * 0.3;
            rest_.add(start + i, v * amp, pan);
            // The phase is summed up step by step because the pitch changes all the time; the sine
            // of pitch times elapsed time would give wrong frequencies during the fall.
            phase += hz / kSampleRate;
        }
    }

    void snare(double t0, double amp) {
        const Pan pan(0.1);
        const size_t start = at(t0), n = at(0.35);
        double low = 0, lower = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kSampleRate;
            const double x = random_.noise();
            // Two smoothing filters in a row; the difference of their outputs keeps a middle band
            // of the noise, without its hiss and its rumble. A short 185 Hz tone adds the sound of
            // the drum's skin.
            low += 0.35 * (x - low);
            lower += 0.05 * (low - lower);
            const double body = (low - lower) * std::exp(-t / 0.11) * 1.6;
            const double tone = std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.06) * 0.5;
            rest_.add(start + i, (body + tone) * amp, pan);
        }
    }

    void hat(double t0, double amp, double decay) {
        const Pan pan(-0.3);
        // After five decay times the level is down to 0.7 percent, so stopping there is not heard
        // as a click.
        const size_t start = at(t0), n = at(decay * 5);
        double low = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kSampleRate;
            const double x = random_.noise();
            // Follows the slow part of the noise; subtracting it below leaves the bright part.
            low += 0.3 * (x - low);
            rest_.add(start + i, (x - low) * std::exp(-t / decay) * amp, pan);
        }
    }

    void drumBar(double t0, int bar, bool full) {
        const double d = recipe_.drums;
        kick(t0, 0.55 * d);
        kick(t0 + 2 * beat_, 0.5 * d);
        // Every second bar gets a light extra kick half a beat after the third beat.
        if (full && bar % 2 == 1) {
            kick(t0 + 2.5 * beat_, 0.35 * d);
        }
        if (full) {
            snare(t0 + beat_, 0.3 * d);
            snare(t0 + 3 * beat_, 0.3 * d);
        }
        for (int e = 0; e < 8; ++e) {
            // The last eighth of every fourth bar rings longer, 0.12 instead of 0.025 seconds, and
            // leads into the next group of four.
            const bool open = full && e == 7 && bar % 4 == 3;
            hat(t0 + e * beat_ / 2, (e % 2 ? 0.11 : 0.07) * d, open ? 0.12 : 0.025);
        }
    }

    struct Note {
        double start, length;  // In beats within the bar.
        int degree;
    };

    // Draws the two phrases that melodyBar reads, so it must run before the first melody bar. The
    // degree carries on from note to note and across bars and phrases, which makes the tune a walk
    // in small steps instead of separate leaps.
    void makeMelody() {
        static const std::vector<std::vector<std::pair<double, double>>> kRhythms = {
            {{0, 1}, {1, 0.5}, {1.5, 0.5}, {2, 1.5}, {3.5, 0.5}},
            {{0, 1.5}, {1.5, 0.5}, {2, 1}, {3, 1}},
            {{0, 0.5}, {0.5, 0.5}, {1, 1}, {2, 2}},
            {{0, 2}, {2, 1}, {3, 1}},
            {{0.5, 0.5}, {1, 1}, {2, 0.5}, {2.5, 1.5}},
        };
        // Two four-bar phrases, A and B, played A A B A.
        int degree = 9;
        for (int phrase = 0; phrase < 2; ++phrase) {
            for (int bar = 0; bar < 4; ++bar) {
                std::vector<Note> notes;
                const auto& rhythm = kRhythms[size_t(random_.below(int(kRhythms.size())))];
                for (const auto& [start, length] : rhythm) {
                    const int step = random_.below(5) - 2;
                    // A step of 0 becomes 1, so the tune moves with each note unless the limits
                    // hold it in place. Degrees 5 to 14 keep it between the sixth above the root
                    // and the octave above the second octave's start.
                    degree = std::clamp(degree + (step == 0 ? 1 : step), 5, 14);
                    notes.push_back({start, length * 0.92, degree});
                }
                phrases_[phrase][bar] = notes;
            }
        }
    }

    void melodyBar(double t0, int bar, int chordDegree) {
        // Bars 0 to 7 play phrase A twice, 8 to 11 phrase B and 12 to 15 phrase A again, then it
        // starts over. In a longer song the melody enters at bar 4, with the second A.
        const int phrase = (bar / 4) % 4 == 2 ? 1 : 0;
        const auto& notes = phrases_[phrase][bar % 4];
        for (size_t k = 0; k < notes.size(); ++k) {
            int degree = notes[k].degree;
            // Strong beats land on a tone of the chord underneath.
            if (std::fmod(notes[k].start, 2.0) == 0.0) {
                int best = degree, bestDistance = 99;
                for (int c = chordDegree - 7; c <= chordDegree + 21; c += 2) {
                    if ((c - chordDegree) % 7 == 0 || (c - chordDegree) % 7 == 2 ||
                        (c - chordDegree) % 7 == 4) {
                        if (std::abs(c - degree) < bestDistance) {
                            best = c;
                            bestDistance = std::abs(c - degree);
                        }
                    }
                }
                degree = best;
            }
            pluck(lead_, leadTable_, t0 + notes[k].start * beat_, notes[k].length * beat_,
                  midiToHz(scaleNote(degree)), 0.16, 0.55, 0.15, 0.004);
        }
    }

    // Works in place, so a repeat is itself repeated: a note comes back at 0.32, then 0.10, then
    // 0.03 of its level. The delay must be at least one sample, as each value is built from
    // earlier, finished ones.
    static void echo(Stereo& bus, double delaySeconds, double feedback) {
        const size_t d = size_t(delaySeconds * kSampleRate);
        for (size_t i = d; i < bus.left.size(); ++i) {
            // Ping-pong: each repeat crosses to the other side.
            bus.left[i] += float(feedback * bus.right[i - d]);
            bus.right[i] += float(feedback * bus.left[i - d]);
        }
    }

    static void lowPass(Stereo& bus, double cutoff) {
        // The share of the distance to the input that the filter covers per sample; a higher
        // cutoff brings it closer to 1 and lets more treble through.
        const double a = 1.0 - std::exp(-kTwoPi * cutoff / kSampleRate);
        double l = 0, r = 0;
        for (size_t i = 0; i < bus.left.size(); ++i) {
            l += a * (bus.left[i] - l);
            r += a * (bus.right[i] - r);
            bus.left[i] = float(l);
            bus.right[i] = float(r);
        }
    }

    std::vector<int16_t> master() {
        std::vector<float> left(total_), right(total_);
        // Starts just above zero, so that a silent song is not divided by zero below.
        float peak = 1e-6f;
        for (size_t i = 0; i < total_; ++i) {
            left[i] = pads_.left[i] + lead_.left[i] + rest_.left[i];
            right[i] = pads_.right[i] + lead_.right[i] + rest_.right[i];
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        }
        // Normalise, then a gentle saturating curve that peaks at -1 dBFS, so nothing clips.
        const double drive = 1.3, ceiling = 0.89 / std::tanh(drive);
        // The end fades over 15 percent of the song, at most 2.5 seconds: a 10-second song fades
        // for 1.5 seconds.
        const double fadeIn = 0.02, fadeOut = std::min(2.5, recipe_.seconds * 0.15);
        std::vector<int16_t> pcm(total_ * 2);
        for (size_t i = 0; i < total_; ++i) {
            const double t = double(i) / kSampleRate;
            const double fade =
                std::min({1.0, t / fadeIn, std::max(0.0, (recipe_.seconds - t) / fadeOut)});
            // The loudest sample has left / peak = 1 and comes out at 0.89. One at half the peak
            // comes out near 0.59, so quieter parts are lifted relative to the loudest.
            const double l = ceiling * std::tanh(drive * left[i] / peak) * fade;
            const double r = ceiling * std::tanh(drive * right[i] / peak) * fade;
            pcm[2 * i] = int16_t(std::lround(std::clamp(l, -1.0, 1.0) * 32767.0));
            pcm[2 * i + 1] = int16_t(std::lround(std::clamp(r, -1.0, 1.0) * 32767.0));
        }
        return pcm;
    }

    const SongRecipe& recipe_;
    Random random_;
    // Samples per channel. Members are initialised in the order they are declared, so this has to
    // stay above the buses it sizes.
    size_t total_;
    double beat_;
    // Separate buses because they are treated differently: the pads are low-passed, the lead gets
    // the echo, and bass and drums in rest_ stay dry.
    Stereo pads_, lead_, rest_;
    Wavetable padTable_, bassTable_, leadTable_;
    std::vector<Note> phrases_[2][4];
};

// WAV numbers are little-endian; writing them byte by byte gives that order on any machine.
void put32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

}  // namespace

namespace {

// Gives exactly samples values per channel, the same in each, with no fade: a cut or a gap in
// playback then shows against the known length. A negative count gives no samples. The level is a
// share of full scale and must not exceed 1, or the values no longer fit 16 bits.
std::vector<int16_t> renderTone(double hz, int samples, int rate, int channels, double level) {
    const double kLevel = level * 32767.0;
    const size_t width = size_t(std::max(channels, 1));
    std::vector<int16_t> pcm(size_t(std::max(samples, 0)) * width);
    for (size_t i = 0; i < pcm.size() / width; ++i) {
        // Computed from the index and not from a running phase, so rounding errors don't pile up
        // over a long tone.
        const auto v = int16_t(std::lround(kLevel * std::sin(kTwoPi * hz * double(i) / rate)));
        for (size_t c = 0; c < width; ++c)
            pcm[width * i + c] = v;
    }
    return pcm;
}

}  // namespace

// A tone follows the recipe's own rate and channels, but Composer produces stereo at kSampleRate
// whatever the recipe says. prepareMedia passes the recipe's values on to writeWav, so a recipe
// without a tone must name that rate and two channels to play at the right speed.
std::vector<int16_t> renderSong(const SongRecipe& recipe) {
    if (recipe.toneHz > 0)
        return renderTone(recipe.toneHz, recipe.toneSamples, recipe.rate, recipe.channels,
                          recipe.toneLevel);
    return Composer(recipe).render();
}

// Takes interleaved samples and writes a 44-byte header and the data. A failure can leave a
// partial file behind, which the caller has to remove.
bool writeWav(const std::string& path, const std::vector<int16_t>& pcm, int rate, int channels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // Counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for the
    // data chunk's header, then the samples.
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, uint16_t(channels));
    put32(f, uint32_t(rate));
    // Bytes per second, then bytes per frame of all channels: stereo at 44100 Hz gives 176400 and
    // 4.
    put32(f, uint32_t(rate * channels * 2));
    put16(f, uint16_t(channels * 2));
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    std::vector<unsigned char> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Low byte first; going through uint16_t keeps the bit pattern of negative samples, so -2
        // is written as fe ff.
        bytes[2 * i] = uint8_t(uint16_t(pcm[i]));
        bytes[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The stream's error mark stays set, so one check covers all the writes above. fclose still
    // flushes buffered data and can fail on a full disk; it stands first in the return so that the
    // file is closed even after an error.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace lumo::demo

#pragma once

#include <chrono>
#include <string>

namespace lumo {

// The sound output the radio plays through, chosen deliberately rather than by whatever
// GStreamer's automatic choice reaches: the desktop's sound server (PulseAudio, or PipeWire's
// PulseAudio service) when one answers on its socket; else JACK when a JACK server answers;
// else ALSA's default device when the machine has sound devices; else no sound, the music
// kept in time. Asking a server is a connect on a local socket, bounded; it is never done on
// the main thread. JACK's client library is never loaded to find out.
class AudioOutput {
  public:
    // A GStreamer bin description for the output: "autoaudiosink" becomes the output chosen
    // now; any other description is kept as given.
    static std::string choose(const std::string& description);
    // Whether the description is the program's own choice to make.
    static bool isAutomatic(const std::string& description) {
        return description == "autoaudiosink";
    }

    // Whether the desktop's sound server accepts a connection within `limit`.
    static bool soundServerAnswers(std::chrono::milliseconds limit);
    static bool jackServerAnswers(std::chrono::milliseconds limit);
    // The folder of the desktop's sound server's socket ("native" in it), as PulseAudio's
    // clients find it.
    static std::string soundServerSocket();
};

}  // namespace lumo

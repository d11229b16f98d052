#pragma once

#include <memory>
#include <string>

#include "net/AudioDownload.hpp"

typedef struct _GstElement GstElement;

namespace lumo {

// A GStreamer source element that plays a song's audio from the bytes of an AudioDownload,
// waiting for them while they arrive: playbin makes it for an address of this scheme, and
// the media player hands it its download in playbin's source-setup, before it starts. A
// download that has arrived in full can be read anywhere (seeking, tags at the end); one that
// is arriving is read from the start on.
inline constexpr const char* kMemoryAudioScheme = "lumomemory";

// Registers the element with GStreamer, once per process.
void registerMemoryAudioSource();

// The address under which a download's audio is played.
std::string memoryAudioAddress(const net::AudioDownload& download);

// True when `element` is such a source.
bool isMemoryAudioSource(GstElement* element);
// Hands the source the download it plays.
void setMemoryAudioSourceDownload(GstElement* source,
                                  std::shared_ptr<const net::AudioDownload> download);

}  // namespace lumo

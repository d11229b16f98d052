#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/AudioDownload.hpp"
#include "player/HeldSongs.hpp"

typedef struct _GstElement GstElement;

namespace lumo {

// What GStreamer's own threads take from a media player, under one lock: the held songs'
// bytes for the sources playbin makes, and the item the current one goes on to at its end.
// The owner publishes on its thread; playbin's signals read on theirs, and wait for nothing.
class SourceHandover {
  public:
    // Where a download's song is played from: its bytes, or, for a song not held, the address
    // its redirects end at. Empty while that is not known, or when the download failed.
    static std::string sourceUriOf(const net::AudioDownload& download);

    // TLS peers of https streams are verified against this PEM file (empty: the system's
    // store). Set before the first item.
    void setCertificateAuthorityFile(std::string path) { authorityFile_ = std::move(path); }
    // What the held songs offer now: their bytes, and the next item.
    void publish(const HeldSongs& held);
    // The next item's stream has begun: the address of the item the pipeline was given, if
    // it was given one since it last began an item.
    std::optional<std::string> takeAdvance();
    // True from the moment the pipeline was given the next item until its stream begins:
    // what fails meanwhile is the next item's.
    bool advancePending();
    // The current item is dropped: a switch the pipeline was given no longer counts.
    void forgetAdvance();

    // playbin's "source-setup" and "about-to-finish", with the handover as their data.
    static void onSourceSetup(GstElement* playbin, GstElement* source, void* handover);
    static void onAboutToFinish(GstElement* playbin, void* handover);

  private:
    std::string authorityFile_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const net::AudioDownload>> memorySources_;
    std::string nextSourceUri_;  // what the current item goes on to; empty: its end
    std::string nextItemUrl_;
    // The next item's address, once the pipeline has been given it.
    std::optional<std::string> taken_;
};

}  // namespace lumo

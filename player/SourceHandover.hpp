#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    // While playbin is brought down to READY, no next item is given.
    void holdBack();
    void letGo();
    // Waits, within `limit`, until no streaming thread is in playbin's end of an item. Below
    // PAUSED, playbin leaves the item's decoder running, and one that reached its end then
    // goes on to an item with its stream locks held, taking playbin's locks: a state change of
    // the main thread, which takes those locks first and then waits for the streams, must not
    // meet it.
    void waitUntilNoneEnding(std::chrono::milliseconds limit);

    // playbin's "source-setup" and "about-to-finish", with the handover as their data.
    static void onSourceSetup(GstElement* playbin, GstElement* source, void* handover);
    static void onAboutToFinish(GstElement* playbin, void* handover);
    // playbin's "element-added", with the handover as its data.
    static void onElementAdded(GstElement* playbin, GstElement* element, void* handover);
    // A decoder's "drained", after playbin's own handler: that thread's end of an item is over.
    static void onDrained(GstElement* decoder, void* handover);

  private:
    std::string authorityFile_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const net::AudioDownload>> memorySources_;
    std::string nextSourceUri_;  // what the current item goes on to; empty: its end
    std::string nextItemUrl_;
    // The next item's address, once the pipeline has been given it.
    std::optional<std::string> taken_;
    bool heldBack_ = false;
    std::vector<std::thread::id> ending_;  // the streaming threads in an item's end
    std::condition_variable ended_;
};

}  // namespace lumo

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/TransferLimits.hpp"

namespace lumo::net {

// The audio of one song, fetched into memory by a GET on a thread of its own and kept whole
// as it arrives, so that a media player can play it while it comes and after the network
// has gone. It keeps the rules of every transfer: only web addresses, TLS verified, a few
// redirects each checked by mayRedirect (never from https to http), a cap on its size, a
// time-out on connecting and on silence. Made, asked and cancelled on one thread; read by any.
class AudioDownload {
  public:
    enum class State {
        Connecting,  // no answer with the audio yet; redirects are followed meanwhile
        Arriving,    // answered with a length within the cap; its bytes are coming
        Complete,    // every byte has arrived
        TooLarge,    // answered with no length, or one past the cap: not fetched, but
                     // finalAddress() says where it can be streamed from
        Failed,      // no answer, an error status, a refused redirect, silence past the
                     // time-out, a cut before the end, or cancelled
    };

    struct Limits {
        // Its connect time-out, redirects and certificate authorities; maxBytes is the cap,
        // totalTimeout the longest the whole download may take.
        TransferLimits transfer;
        // Nothing arriving for this long ends the download.
        std::chrono::milliseconds silenceTimeout = timing::kStreamStall;
    };

    // The bytes a download holds. Those below arrived() never change again.
    struct Storage {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };

    // Starts at once. `news` is called on the download's thread each time the state changes,
    // with none of the download's locks held, and never after cancel() has returned: a cancel
    // waits for news under way (but for one made from within it), so the listener must not
    // wait for the thread that cancels.
    AudioDownload(std::string url, Limits limits, std::function<void()> news = {});
    AudioDownload(const AudioDownload&) = delete;
    AudioDownload& operator=(const AudioDownload&) = delete;
    // Cancels; never waits for the network.
    ~AudioDownload();

    void cancel();

    // Names this download among all of the process's, never 0.
    std::uint64_t id() const { return id_; }
    const std::string& url() const { return url_; }
    State state() const;
    // Where the audio came from once redirects were followed; empty while Connecting.
    std::string finalAddress() const;
    // The HTTP status of the last answer (after redirects); 0 while none has come, and when
    // none came at all. A Failed download with 403 or 410 was refused its address.
    long status() const;
    // The answer's length, from Arriving on.
    std::size_t size() const;
    std::size_t arrived() const;
    // The held bytes, null before Arriving; the holder keeps them alive.
    std::shared_ptr<const Storage> storage() const;
    // True once the download's thread has ended, whatever the state.
    bool finished() const;
    // Waits at most `limit` for the thread to end (after a cancel, to let it go before the
    // program does); whether it has.
    bool waitUntilFinished(std::chrono::milliseconds limit) const;

    // For a reader on any thread: waits until bytes from `offset` on have arrived, the
    // download has ended, or interruptReaders() was called with `interrupted` set; then
    // answers how many bytes from `offset` on have arrived (0 at the end or on failure).
    std::size_t waitForBytes(std::size_t offset, const std::atomic<bool>& interrupted) const;
    void interruptReaders() const;

    struct Transfer;

  private:
    std::uint64_t id_;
    std::string url_;
    std::shared_ptr<Transfer> transfer_;  // shared with the download's thread
};

}  // namespace lumo::net

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Backoff.hpp"
#include "foundation/Scheduler.hpp"
#include "net/AudioDownload.hpp"

namespace lumo {

// The songs a media player holds in memory: the current item's audio, kept whole as it
// arrives, and the next item's, fetched once the current one's has arrived in full, so that
// both play to their end with the network gone. At most two songs and at most the budget in
// all; a song that does not fit is not held, and its download only finds where it can be
// streamed from. What is no longer current or next is dropped at once. The owner's thread
// only, but for the news, which comes on the downloads' own threads.
class HeldSongs {
  public:
    // The most that the two songs may hold in all.
    static constexpr std::size_t kBudgetBytes = std::size_t{32} << 20;
    // The redirects every song's download may follow; its time-outs are the stream's own.
    static constexpr long kMostRedirects = 3;

    struct Options {
        std::size_t budgetBytes = kBudgetBytes;
        // Whether the next song is fetched ahead; without it only the current one is held.
        bool fetchAhead = true;
        std::string certificateAuthorityFile;  // empty: the system's store
    };

    // `news` is called on a download's thread whenever a download changes state; the owner
    // then calls update() on its own thread.
    HeldSongs(std::shared_ptr<Scheduler> scheduler, std::function<void()> news);
    HeldSongs(const HeldSongs&) = delete;
    HeldSongs& operator=(const HeldSongs&) = delete;
    ~HeldSongs();

    void setOptions(Options options) { options_ = std::move(options); }
    const Options& options() const { return options_; }

    // The audio of the item about to play `url`: the one held for it when it was next or
    // current, a new download otherwise. The one held before for another item is dropped.
    std::shared_ptr<net::AudioDownload> takeCurrent(const std::string& url);
    // Drops the current item's audio.
    void dropCurrent();
    // Names the item to follow the current one; "" for none. A different one held before is
    // dropped.
    void setNext(const std::string& url);
    // The next item has become the current one; the one before is dropped.
    void advance();
    void clear();
    // The next item's download, unless it has ended with its audio held or known too large,
    // starts again at once: its connection may be dead.
    void restartNext();

    std::shared_ptr<net::AudioDownload> current() const { return current_; }
    std::shared_ptr<net::AudioDownload> next() const { return next_; }
    const std::string& nextUrl() const { return nextUrl_; }
    // The bytes held for both, as announced by their answers.
    std::size_t heldBytes() const;

    // After news: starts the next item's download once the current one's has ended, and
    // tries again later one that failed.
    void update();

  private:
    std::shared_ptr<net::AudioDownload> start(const std::string& url, std::size_t cap);
    void drop(std::shared_ptr<net::AudioDownload>& download);
    void startNextWhenDue();

    std::shared_ptr<Scheduler> scheduler_;
    std::function<void()> news_;
    Options options_;
    std::shared_ptr<net::AudioDownload> current_;
    std::string nextUrl_;
    std::shared_ptr<net::AudioDownload> next_;  // null until its download is due
    TimerId retryTimer_ = 0;                    // a failed next download's next attempt
    Backoff retryBackoff_;
};

}  // namespace lumo

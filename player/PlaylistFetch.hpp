#pragma once

#include <functional>

#include "model/CChannel.hpp"
#include "player/PlaylistAnswer.hpp"
#include "service/CDoubanFMAPI.hpp"

namespace lumo {

// Asks the service for a channel's playlist, and remembers what the last ask came to. A
// channel other than the red-heart one is asked once more when the service refused the
// login the first ask carried, now without it.
class PlaylistFetch {
  public:
    // `loginRefused` is called as soon as the service has refused the login.
    PlaylistFetch(CDoubanFMAPI& client, std::function<void()> loginRefused)
        : client_(client), loginRefused_(std::move(loginRefused)) {}

    // `songsCame` is called with the songs whenever an ask, or a request taken, has brought
    // some.
    void setSongsHandler(std::function<void(const std::vector<SongPtr>&)> songsCame) {
        songsCame_ = std::move(songsCame);
    }

    PlaylistAnswer operator()(const ChannelPtr& channel);
    // What a song list request sent apart came to (`songs` as FetchSongs answers, just
    // taken): remembered as an ask's. A refused login is reported, and not asked again here.
    PlaylistAnswer take(std::optional<std::vector<SongPtr>> songs);
    PlaylistOutcome last() const { return last_; }

  private:
    PlaylistAnswer ask(const ChannelPtr& channel);

    CDoubanFMAPI& client_;
    std::function<void()> loginRefused_;
    std::function<void(const std::vector<SongPtr>&)> songsCame_;
    PlaylistOutcome last_ = PlaylistOutcome::songs;
};

}  // namespace lumo

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/BackgroundJob.hpp"
#include "model/CChannel.hpp"
#include "service/CDoubanFMAPI.hpp"

namespace lumo {

// The start's two requests, sent before the start waits for them, so that they travel while
// the program builds its window: the channel list and, beside it, the playlist of the channel
// the last run played, or, when none is named, the playlist of the first channel the list
// names as soon as the list has come. Their answers are taken on the client's thread, each
// once; a playlist sent for a channel the start does not play is given up.
class StartRequests {
  public:
    // Sends at once through `client`. `channelId` is the text form of the channel to ask
    // beside the list ("" for none). The playlist follows the list only while the client
    // holds neither a login nor a history, as the form it is sent with carries neither.
    StartRequests(std::shared_ptr<CDoubanFMAPI> client, const std::string& channelId);
    ~StartRequests();
    StartRequests(const StartRequests&) = delete;
    StartRequests& operator=(const StartRequests&) = delete;

    // The channel list's answer, once, as FetchChannels answers; waits for it as a blocking
    // call while it travels. Absent when taken before, or when the wait was given up.
    std::optional<std::vector<ChannelPtr>> takeChannels();
    // The playlist request sent for `channel`, with its answer in, for takeSongList; once.
    // Null when none was sent for that channel, or the wait was given up.
    std::shared_ptr<CDoubanFMAPI::PendingRequest> takeSongsFor(const ChannelPtr& channel);
    // Whether every request sent has its answer in, or has given up, so that the takes wait
    // for nothing.
    bool answered() const;
    // The text form of the channel whose playlist was sent; "" before it is known or when
    // none was. Once the channel list is taken.
    const std::string& songsChannelId() const { return songsChannelId_; }

  private:
    std::shared_ptr<CDoubanFMAPI> client_;
    std::shared_ptr<CDoubanFMAPI::PendingRequest> channels_, songs_;
    // Written by the transfer that follows the list, read once the job is taken.
    std::shared_ptr<std::string> followedChannelId_;
    std::shared_ptr<BackgroundJob> channelsJob_, songsJob_;  // one job when songs follow
    std::string songsChannelId_;
    bool channelsTaken_ = false;
    bool songsTaken_ = false;
};

}  // namespace lumo

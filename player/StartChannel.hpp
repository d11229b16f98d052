#pragma once

#include <string>

#include "model/CChannel.hpp"

namespace lumo {

// The channel a start plays first, from the channel list (the red-heart channel first, then
// the service's channels): the one whose channel_id reads `channelId` when the list has it,
// the red-heart channel only while logged in; otherwise the first channel the service
// listed. Null when the service listed none.
ChannelPtr startChannel(const ChannelList& channels, const std::string& channelId, bool loggedIn);

}  // namespace lumo

#pragma once

#include "model/CChannel.hpp"

namespace lumo {

// The red-heart channel, the listener's liked songs, which the player puts before the
// service's channels: made by the player, and known by its channel_id alone.
ChannelPtr makeRedHeartChannel();
bool isRedHeartChannel(const ChannelPtr& channel);

}  // namespace lumo

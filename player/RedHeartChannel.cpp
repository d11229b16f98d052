/*
 * Builds the red-heart channel and recognises it by its id.
 */
#include "player/RedHeartChannel.hpp"

#include <string>

namespace lumo {

namespace {

constexpr const char* kRedHeartChannelId = "-3";

}  // namespace

ChannelPtr makeRedHeartChannel() {
    auto channel = std::make_shared<CChannel>();
    channel->setChannel_id(Value(kRedHeartChannelId));
    channel->setName(Value("红心兆赫"));
    return channel;
}

// A null channel, a missing id and a number -3 instead of the text "-3" all give false.
bool isRedHeartChannel(const ChannelPtr& channel) {
    const MaybeValue id = channel ? channel->channel_id() : MaybeValue();
    return id && id->is_string() && id->get<std::string>() == kRedHeartChannelId;
}

}  // namespace lumo

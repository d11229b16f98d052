/*
 * Picks the first channel to play by comparing ids as text, with the second entry as the fallback.
 */
#include "player/StartChannel.hpp"

#include "foundation/TextForm.hpp"

namespace lumo {

ChannelPtr startChannel(const ChannelList& channels, const std::string& channelId, bool loggedIn) {
    // Entry 0 is the red-heart channel, so a single entry means none from the service.
    if (channels.size() < 2)
        return nullptr;
    if (!channelId.empty()) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const ChannelPtr& channel = channels[i];
            // The red-heart channel stands first, and is the listener's own.
            if (i == 0 && !loggedIn)
                continue;
            if (channel && channel->channel_id() && textForm(channel->channel_id()) == channelId)
                return channel;
        }
    }
    return channels[1];
}

}  // namespace lumo

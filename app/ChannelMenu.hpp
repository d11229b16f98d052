#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/ControllerOutlets.hpp"
#include "app/MainWindowViews.hpp"
#include "model/CChannel.hpp"

namespace lumo {

// The channels as the window shows them: one entry of the channel menu per channel, the
// playing one checked, and the playing channel's name on the band over the cover and in the
// window's description.
class ChannelMenu {
  public:
    ChannelMenu(const ControllerOutlets& outlets, const MainWindowViews& views)
        : outlets_(outlets), views_(views) {}

    void showChannels(const ChannelListPtr& channels, const ChannelPtr& playing);
    // The selector's index goes to the channel that plays, so that gestures step from it.
    void followPlayingChannel(const ChannelListPtr& channels, const ChannelPtr& playing);

    // The entry of the list at that index; null past either end.
    static ChannelPtr channelAt(const ChannelListPtr& channels, int64_t index);
    // As a one-notch gesture does: the channel `delta` on from `from` (the first when `from`
    // is not listed), none past either end; null when that is where it started.
    static ChannelPtr stepFrom(const ChannelListPtr& channels, const ChannelPtr& from, int delta);

  private:
    // The playing channel's name: the window's description, and the band's while the pointer
    // rests on the cover.
    void showPlayingChannel(const ChannelPtr& playing);

    const ControllerOutlets& outlets_;
    const MainWindowViews& views_;
    std::vector<std::shared_ptr<tk::MenuItem>> channelItems_;  // in the channel menu, in order
};

}  // namespace lumo

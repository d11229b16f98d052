/*
 * Shows the list of channels in the menu and the playing channel's name around the window, and
 * works out which channel a list index or a step leads to. showChannels() refreshes the menu and,
 * through showPlayingChannel(), the description and the selector's resting text.
 * followPlayingChannel() separately moves the selector's index. The two static lookups touch no
 * view and answer null when there is nowhere to go.
 */
#include "app/ChannelMenu.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/AppActions.hpp"
#include "foundation/TextForm.hpp"

namespace lumo {

namespace {

// The window's description names the channel that plays.
constexpr const char* kChannelDescriptionPrefix = "频道：";
// So does the menu's entry of the channel menu, which is plain 频道 while none plays.
constexpr const char* kChannelEntryPrefix = "频道：";
constexpr const char* kChannelEntryTitle = "频道";

}  // namespace

void ChannelMenu::showChannels(const ChannelListPtr& channels, const ChannelPtr& playing) {
    showPlayingChannel(playing);
    if (tk::MenuItem* entry = outlets_.menu.channelMenuItem)
        entry->setTitle(playing ? kChannelEntryPrefix + textForm(playing->name())
                                : std::string(kChannelEntryTitle));
    tk::Menu* menu = outlets_.menu.channelMenu;
    if (!menu || !channels)
        return;
    // Once this block is done there are as many entries as channels, which keeps the index into
    // `channels` in the check mark loop within range. With equal counts the entries stay and only
    // their states are set.
    if (channelItems_.size() != channels->size()) {
        for (const auto& item : channelItems_)
            menu->removeItem(item.get());
        channelItems_.clear();
        for (std::size_t i = 0; i < channels->size(); ++i) {
            auto item = std::make_shared<tk::MenuItem>(textForm((*channels)[i]->name()),
                                                       std::string(action::ChooseChannel));
            // The tag is the channel's position in the list, the kind of index channelAt() takes.
            item->setTag(static_cast<int>(i));
            menu->addItem(item);
            channelItems_.push_back(std::move(item));
        }
    }
    for (std::size_t i = 0; i < channelItems_.size(); ++i)
        channelItems_[i]->setState((*channels)[i] == playing ? 1 : 0);
}

void ChannelMenu::showPlayingChannel(const ChannelPtr& playing) {
    const std::string name = playing ? textForm(playing->name()) : std::string();
    if (outlets_.window)
        outlets_.window->setAccessibilityDescription(
            name.empty() ? name : kChannelDescriptionPrefix + name);
    if (views_.channleSelector)
        views_.channleSelector->setRestingText(name);
}

void ChannelMenu::followPlayingChannel(const ChannelListPtr& channels, const ChannelPtr& playing) {
    if (!channels)
        return;
    // A playing channel that is not in the list leaves the selector's index as it was.
    const auto at = std::find(channels->begin(), channels->end(), playing);
    if (at != channels->end())
        views_.channleSelector->setChannelIndex(at - channels->begin());
}

ChannelPtr ChannelMenu::channelAt(const ChannelListPtr& channels, int64_t index) {
    if (!channels || index < 0 || static_cast<uint64_t>(index) >= channels->size())
        return nullptr;
    return (*channels)[static_cast<std::size_t>(index)];
}

ChannelPtr ChannelMenu::stepFrom(const ChannelListPtr& channels, const ChannelPtr& from,
                                 int delta) {
    if (!channels || channels->empty())
        return nullptr;
    const auto at = std::find(channels->begin(), channels->end(), from);
    const std::ptrdiff_t index = at == channels->end() ? 0 : at - channels->begin();
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(channels->size()) - 1;
    // Clamping makes a step past an end land on the end itself, which then counts as no move. With
    // 5 channels, from index 4 a delta of 1 gives 5, clamped to 4, so the result is null; from
    // index 3 it gives channel 4.
    const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(index + delta, 0, last);
    return to == index ? nullptr : (*channels)[static_cast<std::size_t>(to)];
}

}  // namespace lumo

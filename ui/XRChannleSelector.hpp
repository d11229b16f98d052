#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KeyValueObserving.hpp"
#include "foundation/Scheduler.hpp"
#include "model/CChannel.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo {

// A transparent view over the cover. A scroll gesture walks through the channels, showing
// the name in a translucent band, and publishes the index as `currentindex` when it ends;
// a click (the window did not move between press and release) flips `isPlaying`. To
// assistive technologies it is a button whose press is a click.
class XRChannleSelector : public tk::View, public KeyValueObservable {
  public:
    // The observable keys.
    static constexpr std::string_view kCurrentIndexKey = "currentindex";
    static constexpr std::string_view kIsPlayingKey = "isPlaying";

    explicit XRChannleSelector(const tk::Rect& frame);
    ~XRChannleSelector() override;

    const ChannelListPtr& selection() const { return selection_; }
    void setSelection(ChannelListPtr selection) { selection_ = std::move(selection); }
    std::optional<int64_t> currentindex() const { return currentindex_; }
    std::optional<int32_t> isPlaying() const { return isPlaying_; }
    void setIsPlaying(std::optional<int32_t> isPlaying);
    // Moves the index to the channel that plays, so that the next scroll steps from there:
    // clamped into the selection (0 without entries), the band named after that entry,
    // nothing published.
    void setChannelIndex(int64_t index);
    // Shows the text in the band for a moment (a channel just changed to, the volume), unless
    // a gesture holds the band.
    void showBriefly(const std::string& text);
    // Hears each text shown briefly (for screen readers); unset: none.
    std::function<void(const std::string&)> onBriefText;
    static constexpr std::chrono::milliseconds kBriefly{1200};
    // The text the band shows while the pointer rests on the view (the playing channel's
    // name), when neither a gesture nor a brief text holds the band; empty shows none.
    void setRestingText(const std::string& text);
    const std::string& restingText() const { return restingText_; }
    // How long the pointer stays on the view before it counts as resting there.
    static constexpr std::chrono::milliseconds kRestAfter{400};

    void mouseDown(const tk::Event& event) override;
    void mouseUp(const tk::Event& event) override;
    void beginGestureWithEvent(const tk::Event& event) override;
    void scrollWheel(const tk::Event& event) override;
    void endGestureWithEvent(const tk::Event& event) override;
    void mouseEntered(const tk::Event& event) override;
    void mouseExited(const tk::Event& event) override;
    bool accessibilityPerformPress() override;

    // For tests: the band and the index it shows.
    const tk::TextFieldPtr& middleChannelHolder() const { return middleChannelHolder_; }
    int64_t channelIndex() const { return channelIndex_; }

  private:
    void showNameOfChannelAtIndex();
    void flipIsPlaying();
    // Shows the resting text, or hides the band, unless a gesture or a brief text holds it.
    void showRestingBand();

    tk::TextFieldPtr middleChannelHolder_;
    int64_t channelIndex_ = 0;  // within selection while it holds entries
    tk::Point windowsPos_;
    ChannelListPtr selection_;
    std::optional<int64_t> currentindex_;
    std::optional<int32_t> isPlaying_;
    bool inGesture_ = false;
    TimerId briefTimer_ = 0;  // hides the band shown by showBriefly
    TimerId restTimer_ = 0;   // the pointer counts as resting when it fires
    bool resting_ = false;    // the pointer rests on the view
    std::string restingText_;
};

using XRChannleSelectorPtr = std::shared_ptr<XRChannleSelector>;

}  // namespace lumo

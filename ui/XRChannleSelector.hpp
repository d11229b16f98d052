#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/KeyValueObserving.hpp"
#include "model/CChannel.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo {

// A transparent view over the cover. A scroll gesture walks through the channels, showing
// the name in a translucent band, and publishes the index as `currentindex` when it ends;
// a click (the window did not move between press and release) flips `isPlaying`.
class XRChannleSelector : public tk::View, public KeyValueObservable {
  public:
    explicit XRChannleSelector(const tk::Rect& frame);

    const ChannelListPtr& selection() const { return selection_; }
    void setSelection(ChannelListPtr selection) { selection_ = std::move(selection); }
    std::optional<int64_t> currentindex() const { return currentindex_; }
    std::optional<int32_t> isPlaying() const { return isPlaying_; }
    void setIsPlaying(std::optional<int32_t> isPlaying);

    void mouseDown(const tk::Event& event) override;
    void mouseUp(const tk::Event& event) override;
    void beginGestureWithEvent(const tk::Event& event) override;
    void scrollWheel(const tk::Event& event) override;
    void endGestureWithEvent(const tk::Event& event) override;

    // For tests: the band and the index it shows.
    const tk::TextFieldPtr& middleChannelHolder() const { return middleChannelHolder_; }
    int64_t channelIndex() const { return channelIndex_; }

  private:
    tk::TextFieldPtr middleChannelHolder_;
    int64_t channelIndex_ = 0;  // within selection while it holds entries
    tk::Point windowsPos_;
    ChannelListPtr selection_;
    std::optional<int64_t> currentindex_;
    std::optional<int32_t> isPlaying_;
};

using XRChannleSelectorPtr = std::shared_ptr<XRChannleSelector>;

}  // namespace lumo

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KeyValueObserving.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo {

// A thin bar: a dark track line and, over it, a white line from the left end to the
// elapsed share `current` / `lenght`, never beyond either end of the track. It redraws
// itself on every set of `current`.
class XRProgressBar : public tk::View, public KeyValueObservable, public KeyValueObserver {
  public:
    // The observable key.
    static constexpr std::string_view kCurrentKey = "current";

    explicit XRProgressBar(const tk::Rect& frame);
    ~XRProgressBar() override;

    int64_t lenght() const { return lenght_; }
    void setLenght(int64_t lenght);
    int64_t current() const { return current_; }
    void setCurrent(int64_t current);

    void drawRect(const tk::Rect& dirtyRect) override;
    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable* object,
                                const KeyValueChange& change, const std::string& context) override;

    // To screen readers a progress bar from 0 to `lenght` at `current` seconds, said as the
    // elapsed and the whole time ("01:05 / 03:07").
    std::optional<tk::AccessibilityRange> accessibilityRange() const override;
    std::string accessibilityValueDescription() const override;

    // The x where the progress line ends, for a bar of width `width`.
    static double progressEnd(double width, int64_t current, int64_t lenght);

  private:
    int64_t lenght_ = 0;
    int64_t current_ = 0;
};

using XRProgressBarPtr = std::shared_ptr<XRProgressBar>;

}  // namespace lumo

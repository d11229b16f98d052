#pragma once

#include <memory>
#include <string>

#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo::tk {

enum BezelStyle : int {
    RoundedBezelStyle = 1,
};

enum CellMask : int {
    NoCellMask = 0,
    ContentsCellMask = 1,
    PushInCellMask = 2,
    ChangeGrayCellMask = 4,
    ChangeBackgroundCellMask = 8,
};

class Button;

// The button's cell: where the highlight mask is set.
class ButtonCell {
  public:
    explicit ButtonCell(Button* button) : button_(button) {}
    void setHighlightsBy(int mask);
    int highlightsBy() const;

  private:
    Button* button_;
};

// A push button (bordered, with a title) or an image button (not bordered: only its image,
// scaled proportionally down into the frame and centred). With highlight mask 1 a soft disc
// lies behind the image while the pointer is over the button or, once the user has used the
// keyboard on a button, while it has the keyboard (with a ring then); and the image darkens
// while the button is pressed. A click sends the button's action,
// with no target, to the application's delegate (Application::sendAction).
class Button : public View {
  public:
    explicit Button(const Rect& frame = {});
    ~Button() override;

    void setImage(ImagePtr image);
    ImagePtr image() const { return image_; }
    void setTitle(const std::string& title);
    std::string title() const { return title_; }
    void setBordered(bool bordered);
    bool isBordered() const { return bordered_; }
    void setBezelStyle(int style);
    int bezelStyle() const { return bezelStyle_; }
    // true draws the button as the default one of its window.
    void highlight(bool flag);
    bool isHighlighted() const { return highlighted_; }
    void setHighlightsBy(int mask);
    int highlightsBy() const { return highlightsBy_; }
    ButtonCell* cell() { return &cell_; }

    // An action is a named operation such as "rateSongAction:".
    void setAction(std::string action) { action_ = std::move(action); }
    const std::string& action() const { return action_; }

    // The key that clicks the button wherever the focus is in its window: "\r" for Return
    // (and Enter), "\x1b" for Escape. Empty: none.
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }

    // A disabled button shows dimmed, takes neither clicks nor the keyboard, and tells
    // screen readers that it is unavailable.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // Sends the action as a click does; a disabled button sends nothing.
    void performClick();

    // A push button reads its title; a press clicks it.
    std::string accessibilityValue() const override;
    bool accessibilityPerformPress() override;

    // Whether the pointer holds the button down right now.
    bool isPressed() const;
    // Whether the pointer is over the button right now.
    bool isHovered() const;

  private:
    void updateWidget();

    ButtonCell cell_{this};
    ImagePtr image_;
    std::string title_;
    std::string action_;
    std::string keyEquivalent_;
    bool bordered_ = true;
    int bezelStyle_ = 0;
    bool highlighted_ = false;
    int highlightsBy_ = NoCellMask;
    bool enabled_ = true;
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace lumo::tk

#pragma once

#include <memory>
#include <string>

#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo {

// A band along the top of the cover that says what was just done and offers to take it
// back: a text and a button. A click anywhere on the band sends the button's action, as
// the button does. Hidden until it is shown.
class UndoBand : public tk::View {
  public:
    explicit UndoBand(const tk::Rect& frame);

    // Shows the band with this text; the button's title and action stay.
    void show(const std::string& text);
    void hide();
    void setButtonTitle(const std::string& title);
    void setAction(std::string action) { button_->setAction(std::move(action)); }

    void mouseUp(const tk::Event& event) override;

    const tk::TextFieldPtr& label() const { return label_; }
    const tk::ButtonPtr& button() const { return button_; }

  private:
    tk::TextFieldPtr label_;
    tk::ButtonPtr button_;
};

using UndoBandPtr = std::shared_ptr<UndoBand>;

}  // namespace lumo

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/View.hpp"

class QLineEdit;

namespace lumo::tk {

enum TextAlignment : int {
    LeftTextAlignment = 0,
    RightTextAlignment = 1,
    CenterTextAlignment = 2,
    JustifiedTextAlignment = 3,
    NaturalTextAlignment = 4,
};

enum LineBreakMode : int {
    LineBreakByWordWrapping = 0,
    LineBreakByCharWrapping = 1,
    LineBreakByClipping = 2,
    LineBreakByTruncatingHead = 3,
    LineBreakByTruncatingTail = 4,
    LineBreakByTruncatingMiddle = 5,
};

class TextField;
struct TextFit;

// The text field's cell: where the line-break mode is set.
class TextFieldCell {
  public:
    explicit TextFieldCell(TextField* field) : field_(field) {}
    void setLineBreakMode(int mode);
    int lineBreakMode() const;

  private:
    TextField* field_;
};

// A one-line text: an editable field by default (bezeled, white background), or a label
// once it is made neither editable nor selectable, without bezel and background. A label
// lets mouse and wheel events pass on to its superview.
class TextField : public View {
  public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    // A masked field keeps its text in its line editor only, and hands it out leaving no
    // copy of its own behind: it may be a password.
    void setStringValue(const std::string& text);
    std::string stringValue() const;
    // Empties the field, overwriting first what it held wherever the field kept it: for a
    // password once it has been used.
    void wipeStringValue();
    void setPlaceholderString(const std::string& text);
    std::string placeholderString() const { return placeholder_; }

    void setFont(const Font& font);
    Font font() const { return font_; }
    void setTextColor(const Color& color);
    Color textColor() const { return textColor_; }
    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return backgroundColor_; }
    void setDrawsBackground(bool draws);
    bool drawsBackground() const { return drawsBackground_; }
    void setBezeled(bool bezeled);
    bool isBezeled() const { return bezeled_; }
    // 1 is the rounded bezel.
    void setBezelStyle(int style);
    int bezelStyle() const { return bezelStyle_; }
    void setEditable(bool editable);
    bool isEditable() const { return editable_; }
    void setSelectable(bool selectable);
    bool isSelectable() const { return selectable_; }
    // 2 centres the text (TextAlignment).
    void setAlignment(int alignment);
    int alignment() const { return alignment_; }
    // 4 cuts a text too long for the field at its tail with an ellipsis (LineBreakMode).
    void setLineBreakMode(int mode);
    int lineBreakMode() const { return lineBreakMode_; }
    TextFieldCell* cell() { return &cell_; }
    // A label whose text is too wide for it first shrinks its font, down to this share of
    // its size (1, the default: never), then wraps the text onto at most
    // setMaximumNumberOfLines lines (1, the default: one), and only then cuts it.
    void setMinimumScaleFactor(double scale);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMaximumNumberOfLines(int lines);
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    // With true, a label that cuts its text shows the whole of it in a tooltip while the
    // pointer rests over it (when no tooltip of its own is set).
    void setAllowsExpansionToolTips(bool allows) { allowsExpansionToolTips_ = allows; }
    bool allowsExpansionToolTips() const { return allowsExpansionToolTips_; }
    // Whether the label shows less than its whole text.
    bool isTruncated() const;

    // Called after each change the user makes to the text (typing, pasting, deleting), not
    // after setStringValue.
    void setTextDidChange(std::function<void()> handler) { textDidChange_ = std::move(handler); }

    // The text as the label shows it, after truncation to the field's width; lines that a
    // fitted label wraps onto are separated by "\n".
    std::string displayedString() const;
    // The font's size in pixels as the label shows its text, shrunk to fit or not.
    int displayedPixelSize() const;

    // Paints the label; called by the field's widget.
    void paintLabel(class QPainter& painter);

    // A label reads as static text, its name the whole text, however the label cuts it.
    AccessibilityRole accessibilityRole() const override;
    std::string accessibilityValue() const override;

  protected:
    // Secure fields mask what is typed.
    void setMasked(bool masked);
    void alphaDidChange() override;
    // An editable field carries its name on its editor, where the keyboard is.
    QWidget* accessibleWidget() const override;

  private:
    void updateEditor();
    void makeEditor();
    int qtAlignment() const;
    bool usesEditor() const { return editable_ || selectable_ || masked_; }
    bool fitsItsText() const { return minimumScaleFactor_ < 1.0 || maximumNumberOfLines_ > 1; }
    TextFit fittedText() const;

    TextFieldCell cell_{this};
    QPointer<QLineEdit> editor_;  // owned by the widget, and gone with it
    std::function<void()> textDidChange_;
    std::string text_;
    std::string placeholder_;
    Font font_;
    Color textColor_ = Color::blackColor();
    Color backgroundColor_ = Color::whiteColor();
    bool drawsBackground_ = true;
    bool bezeled_ = true;
    int bezelStyle_ = 0;
    bool editable_ = true;
    bool selectable_ = true;
    bool masked_ = false;
    int alignment_ = NaturalTextAlignment;
    int lineBreakMode_ = LineBreakByClipping;
    double minimumScaleFactor_ = 1.0;
    int maximumNumberOfLines_ = 1;
    bool allowsExpansionToolTips_ = false;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace lumo::tk

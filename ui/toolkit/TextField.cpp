/*
 * Shows a text either through a QLineEdit inside the field's widget or, for a plain label, by
 * painting it. Most setters store their value and call updateEditor(), which creates, configures
 * or deletes the editor to match the whole state, so they may be called in any order. Without a
 * mask, text_ follows the editor through its textChanged signal; with a mask and an editor, the
 * text is read from the editor instead. Labels are drawn by paintLabel(), which shares its fitting
 * and cutting with displayedString() and isTruncated().
 */
#include "ui/toolkit/TextField.hpp"

#include "ui/toolkit/MaskedAccessibility.hpp"

#include <algorithm>

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QStringEncoder>
#include <QToolTip>
#include <QWheelEvent>

#include "foundation/Wipe.hpp"
#include "ui/toolkit/TextFit.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

// Text is inset from the field's edges as a text cell insets it.
constexpr int kTextInset = 2;

// The widget behind a field. It holds no text or style of its own: painting and tooltips ask the
// field, and the editor pointer is set and cleared by the field as its editor comes and goes.
class TextFieldWidget : public QWidget, public ViewHost {
  public:
    explicit TextFieldWidget(TextField* field) : field_(field) {}
    View* hostedView() const override { return field_; }
    QLineEdit* editor = nullptr;

  protected:
    bool event(QEvent* e) override {
        // A tooltip set on the widget takes precedence, and then QWidget handles the event as
        // usual. The truncation test comes last, as it has to measure the text.
        if (e->type() == QEvent::ToolTip && toolTip().isEmpty() &&
            field_->allowsExpansionToolTips() && field_->isTruncated()) {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(),
                               QString::fromStdString(field_->stringValue()), this);
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        field_->paintLabel(painter);
    }
    void resizeEvent(QResizeEvent*) override {
        // No layout manages the editor, so it is resized by hand to fill the widget.
        if (editor) {
            editor->setGeometry(rect());
        }
    }
    // A label leaves clicks and wheel turns to the view beneath it.
    void mousePressEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->ignore(); }
    // Qt passes only spontaneous wheel events on to the parent; this passes every one.
    void wheelEvent(QWheelEvent* e) override {
        QWidget* parent = parentWidget();
        if (!parent) {
            e->ignore();
            return;
        }
        // The position is in this widget's coordinates and has to be mapped to the parent's; the
        // global position stays as it is.
        QWheelEvent copy(mapToParent(e->position()), e->globalPosition(), e->pixelDelta(),
                         e->angleDelta(), e->buttons(), e->modifiers(), e->phase(), e->inverted(),
                         e->source());
        QApplication::sendEvent(parent, &copy);
        // The sender looks at the original event, so the parent's answer is carried back from the
        // copy.
        e->setAccepted(copy.isAccepted());
    }

  private:
    TextField* field_;
};

// The cast holds because the constructor gives View a TextFieldWidget. The result is null once the
// widget is gone.
TextFieldWidget* widgetOf(const TextField* field) {
    return static_cast<TextFieldWidget*>(field->widget());
}

}  // namespace

void TextFieldCell::setLineBreakMode(int mode) {
    field_->setLineBreakMode(mode);
}

int TextFieldCell::lineBreakMode() const {
    return field_->lineBreakMode();
}

// The widget only stores the pointer to the field, which is not fully constructed at that point. A
// new field is editable, so updateEditor() makes its line editor right away.
TextField::TextField(const Rect& frame) : View(frame, new TextFieldWidget(this)) {
    font_ = Font::systemFontOfSize(13);
    updateEditor();
}

// The text is given to the editor before the signals are connected, so creating it reports no
// change.
void TextField::makeEditor() {
    auto* w = widgetOf(this);
    editor_ = new QLineEdit(QString::fromStdString(text_), w);
    w->editor = editor_;
    editor_->setGeometry(w->rect());
    // textChanged comes for changes by the program as well as the user. A masked text is not
    // copied into text_.
    QObject::connect(editor_, &QLineEdit::textChanged, [this](const QString& text) {
        if (!masked_)
            text_ = text.toStdString();
    });
    // textEdited comes only for the user's changes, which keeps setStringValue() from calling the
    // handler. The handler is copied first, so it may replace itself while it runs.
    QObject::connect(editor_, &QLineEdit::textEdited, [this] {
        if (auto handler = textDidChange_)
            handler();
    });
}

TextField::~TextField() = default;

void TextField::setStringValue(const std::string& text) {
    // With a mask and an editor the text goes to the editor alone. A masked field without an
    // editor yet keeps it in text_, from which makeEditor() fills the new editor.
    if (!masked_ || !editor_)
        text_ = text;
    if (editor_) {
        editor_->setText(QString::fromStdString(text));
    }
    if (widget()) {
        widget()->update();
    }
}

std::string TextField::stringValue() const {
    if (!masked_ || !editor_)
        return text_;
    // Straight into the text handed out, with no conversion of Qt's in between.
    const QString text = editor_->text();
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace() is an upper bound, so the buffer is allocated once and then cut to the bytes
    // written: "ab" ends at 2, whatever was reserved.
    std::string utf8(static_cast<std::size_t>(encoder.requiredSpace(text.size())), '\0');
    const char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return utf8;
}

void TextField::wipeStringValue() {
    if (editor_) {
        // The text shares the editor's own characters, which are overwritten where they are
        // before the editor lets them go.
        const QString text = editor_->text();
        // constData() does not detach the shared string; data() would make a copy and overwrite
        // that instead. The length is in bytes, two for each QChar, so 8 characters make 16.
        wipe(const_cast<QChar*>(text.constData()),
             static_cast<std::size_t>(text.size()) * sizeof(QChar));
        editor_->clear();
    }
    wipe(text_);
    if (widget())
        widget()->update();
}

void TextField::setPlaceholderString(const std::string& text) {
    placeholder_ = text;
    updateEditor();
}

void TextField::setFont(const Font& font) {
    font_ = font;
    updateEditor();
}

void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    updateEditor();
}

void TextField::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    updateEditor();
}

void TextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    updateEditor();
}

void TextField::setBezeled(bool bezeled) {
    bezeled_ = bezeled;
    updateEditor();
}

void TextField::setBezelStyle(int style) {
    bezelStyle_ = style;
    updateEditor();
}

void TextField::setEditable(bool editable) {
    editable_ = editable;
    updateEditor();
}

void TextField::setSelectable(bool selectable) {
    selectable_ = selectable;
    updateEditor();
}

void TextField::setAlignment(int alignment) {
    alignment_ = alignment;
    updateEditor();
}

void TextField::setLineBreakMode(int mode) {
    lineBreakMode_ = mode;
    updateEditor();
}

void TextField::setMinimumScaleFactor(double scale) {
    // A factor above 1 becomes 1, which turns shrinking off.
    minimumScaleFactor_ = std::clamp(scale, 0.0, 1.0);
    updateEditor();
}

void TextField::setMaximumNumberOfLines(int lines) {
    maximumNumberOfLines_ = std::max(1, lines);
    updateEditor();
}

TextFit TextField::fittedText() const {
    // The inset comes off both sides, as in paintLabel(): a frame 100 wide leaves 96 for the text.
    const QSizeF box(frame().width - 2 * kTextInset, frame().height);
    return TextFit::fit(QString::fromStdString(text_), font_.qfont(), box, minimumScaleFactor_,
                        maximumNumberOfLines_);
}

// A mask by itself makes usesEditor() true, so a masked field keeps its editor even when it is
// neither editable nor selectable.
void TextField::setMasked(bool masked) {
    if (masked)
        MaskedAccessibility::install();
    masked_ = masked;
    updateEditor();
}

// The editor's opacity is set in updateEditor(), so a repaint of the field's widget would not be
// enough.
void TextField::alphaDidChange() {
    updateEditor();
}

int TextField::qtAlignment() const {
    switch (alignment_) {
        case RightTextAlignment:
            return Qt::AlignRight;
        case CenterTextAlignment:
            return Qt::AlignHCenter;
        // Left, justified and natural alignment all end up here.
        default:
            return Qt::AlignLeft;
    }
}

// Brings the editor and the widget in line with the field's present state. It can be run again at
// no harm to the text, which an existing editor keeps.
void TextField::updateEditor() {
    auto* w = widgetOf(this);
    if (!w) {
        return;
    }
    // An editable or selectable field takes input through a line editor; a plain label is
    // painted by the field itself and keeps none, which would lay out every text it is given
    // (the elapsed time's, once a second) only to be hidden.
    const bool useEditor = usesEditor();
    if (!useEditor && editor_) {
        // The widget's pointer is a raw one and must be cleared before the editor goes. editor_ is
        // a QPointer and turns null by itself on the delete, so the block below is skipped for a
        // label.
        w->editor = nullptr;
        w->setFocusProxy(nullptr);
        delete editor_.data();
    }
    if (useEditor && !editor_)
        makeEditor();
    if (editor_) {
        editor_->setVisible(useEditor);
        // A field that is selectable but not editable still lets its text be selected and copied.
        editor_->setReadOnly(!editable_);
        editor_->setEchoMode(masked_ ? QLineEdit::Password : QLineEdit::Normal);
        editor_->setPlaceholderText(QString::fromStdString(placeholder_));
        editor_->setFont(font_.qfont());
        editor_->setAlignment(Qt::Alignment(qtAlignment()) | Qt::AlignVCenter);
        editor_->setFrame(bezeled_);
        QPalette palette = editor_->palette();
        palette.setColor(QPalette::Text, textColor_.qcolor());
        palette.setColor(QPalette::Base,
                         drawsBackground_ ? backgroundColor_.qcolor() : QColor(Qt::transparent));
        editor_->setPalette(palette);
        // The rounded look needs both the style and the bezel; otherwise an empty sheet removes
        // one set earlier.
        if (bezelStyle_ == 1 && bezeled_) {
            editor_->setStyleSheet(
                QStringLiteral("QLineEdit { border: 1px solid #a0a0a0; border-radius: 6px; "
                               "padding: 0 4px; }"));
        } else {
            editor_->setStyleSheet({});
        }
        // The editor paints itself, out of reach of the opacity paintLabel() sets, so it gets an
        // effect of its own. An existing effect is reused, and it is removed again at full
        // opacity.
        const double alpha = effectiveAlpha();
        if (alpha < 1.0) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(editor_->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(editor_);
                editor_->setGraphicsEffect(effect);
            }
            effect->setOpacity(alpha);
        } else if (editor_->graphicsEffect()) {
            editor_->setGraphicsEffect(nullptr);
        }
    }
    // A label ignores clicks by itself, but with this attribute on it would not get the tooltip
    // events that show a cut text either.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The field takes the focus through its editor, so that focusing the field's view puts
    // the cursor in it; a label takes none.
    if (editor_)
        editor_->setFocusPolicy(useEditor ? Qt::StrongFocus : Qt::NoFocus);
    w->setFocusPolicy(useEditor ? Qt::StrongFocus : Qt::NoFocus);
    w->setFocusProxy(useEditor ? editor_ : nullptr);
    w->update();
}

AccessibilityRole TextField::accessibilityRole() const {
    return usesEditor() ? View::accessibilityRole() : AccessibilityRole::StaticText;
}

std::string TextField::accessibilityValue() const {
    // A field with an editor gives no value here, so what is typed does not go out this way.
    return usesEditor() ? std::string() : text_;
}

QWidget* TextField::accessibleWidget() const {
    return usesEditor() && editor_ ? editor_ : widget();
}

std::string TextField::displayedString() const {
    if (fitsItsText())
        return fittedText().lines.join(QLatin1Char('\n')).toStdString();
    const QString text = QString::fromStdString(text_);
    // Wrapping and clipping modes add no ellipsis, so the text is returned whole and any clipping
    // is left to the painting.
    if (lineBreakMode_ != LineBreakByTruncatingTail &&
        lineBreakMode_ != LineBreakByTruncatingHead &&
        lineBreakMode_ != LineBreakByTruncatingMiddle) {
        return text_;
    }
    const QFontMetricsF metrics(font_.qfont());
    const double width = frame().width - 2 * kTextInset;
    Qt::TextElideMode mode = Qt::ElideRight;
    if (lineBreakMode_ == LineBreakByTruncatingHead) {
        // The mode names the end that is cut: truncating the head puts the ellipsis on the left.
        mode = Qt::ElideLeft;
    } else if (lineBreakMode_ == LineBreakByTruncatingMiddle) {
        mode = Qt::ElideMiddle;
    }
    return metrics.elidedText(text, mode, width).toStdString();
}

bool TextField::isTruncated() const {
    if (usesEditor())
        return false;
    // A line break of a wrapped text takes the place of a space.
    std::string shown = displayedString(), whole = text_;
    // "Blue Train" wrapped as "Blue\nTrain" compares equal, both sides being "BlueTrain"; cut to
    // "Blue Tr…" it becomes "BlueTr…" and differs.
    std::erase_if(shown, [](char c) { return c == '\n' || c == ' '; });
    std::erase(whole, ' ');
    return shown != whole;
}

int TextField::displayedPixelSize() const {
    return fitsItsText() ? fittedText().font.pixelSize() : font_.qfont().pixelSize();
}

void TextField::paintLabel(QPainter& painter) {
    // A visible editor covers the widget and draws the text, background and frame itself.
    if (editor_ && editor_->isVisible()) {
        return;
    }
    const double alpha = effectiveAlpha();
    if (alpha <= 0) {
        return;
    }
    painter.setOpacity(alpha);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QWidget* w = widget();
    if (drawsBackground_) {
        painter.fillRect(w->rect(), backgroundColor_.qcolor());
    }
    if (bezeled_) {
        painter.setPen(QColor(160, 160, 160));
        // Half a pixel inwards puts the one-pixel line on pixel centres: in a width of 100 it runs
        // from 0.5 to 99.5, sharp and inside the widget.
        painter.drawRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setPen(textColor_.qcolor());
    const QRect textRect = w->rect().adjusted(kTextInset, 0, -kTextInset, 0);
    if (fitsItsText()) {
        const TextFit fit = fittedText();
        painter.setFont(fit.font);
        // TextSingleLine is left out here, since it would turn the line breaks of a wrapped text
        // into spaces.
        painter.drawText(textRect, qtAlignment() | Qt::AlignVCenter, fit.lines.join('\n'));
        return;
    }
    painter.setFont(font_.qfont());
    painter.drawText(textRect, qtAlignment() | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdString(displayedString()));
}

}  // namespace lumo::tk

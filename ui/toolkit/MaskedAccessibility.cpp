#include "ui/toolkit/MaskedAccessibility.hpp"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

namespace lumo::tk {

namespace {

QAccessible::UpdateHandler previousHandler = nullptr;
bool installed = false;
// The editor whose focus was told last.
QPointer<QObject> focusTold;

QLineEdit* maskedEditor(QObject* object) {
    auto* editor = qobject_cast<QLineEdit*>(object);
    return editor && editor->echoMode() != QLineEdit::Normal ? editor : nullptr;
}

// The text as the editor shows it: its own mask character for each character, nothing in
// NoEcho mode.
QString masked(QLineEdit* editor, const QString& text) {
    if (editor->echoMode() == QLineEdit::NoEcho)
        return {};
    QStyleOptionFrame option;
    option.initFrom(editor);
    const QChar mask(
        editor->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, editor));
    return QString(text.size(), mask);
}

void deliver(QAccessibleEvent* event);

// A line editor that takes the focus moves its caret (and selects its text) before Qt tells
// of the focus; a reader that hears the caret first takes the field as already focused and
// says nothing of it. Its caret is told with the focus, so those come to nothing.
bool beforeItsFocus(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus) {
        focusTold = event->object();
        return false;
    }
    if (event->type() != QAccessible::TextCaretMoved &&
        event->type() != QAccessible::TextSelectionChanged)
        return false;
    auto* editor = qobject_cast<QLineEdit*>(event->object());
    return editor && editor->hasFocus() && focusTold != editor;
}

void maskingHandler(QAccessibleEvent* event) {
    if (beforeItsFocus(event))
        return;
    QLineEdit* editor = maskedEditor(event->object());
    if (!editor) {
        deliver(event);
        return;
    }
    switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            QAccessibleTextInsertEvent hidden(editor, e->changePosition(),
                                              masked(editor, e->textInserted()));
            deliver(&hidden);
            return;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent hidden(editor, e->changePosition(),
                                              masked(editor, e->textRemoved()));
            deliver(&hidden);
            return;
        }
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent hidden(editor, e->changePosition(),
                                              masked(editor, e->textRemoved()),
                                              masked(editor, e->textInserted()));
            deliver(&hidden);
            return;
        }
        case QAccessible::ValueChanged: {
            auto* e = static_cast<QAccessibleValueChangeEvent*>(event);
            QAccessibleValueChangeEvent hidden(editor, masked(editor, e->value().toString()));
            deliver(&hidden);
            return;
        }
        default:
            deliver(event);
            return;
    }
}

// Hands the event on as if no handler of ours stood in the way: to the handler installed
// before, or to the platform's screen reader bridge.
void deliver(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(previousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(maskingHandler);
}

}  // namespace

void MaskedAccessibility::install() {
    if (installed)
        return;
    installed = true;
    previousHandler = QAccessible::installUpdateHandler(maskingHandler);
}

}  // namespace lumo::tk

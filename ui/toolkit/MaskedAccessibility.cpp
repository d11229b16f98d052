#include "ui/toolkit/MaskedAccessibility.hpp"

#include <QAccessible>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace lumo::tk {

namespace {

QAccessible::UpdateHandler previousHandler = nullptr;
bool installed = false;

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

void maskingHandler(QAccessibleEvent* event) {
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

#pragma once

namespace lumo::tk {

// What a masked field tells a screen reader. Qt's line editor reports each change of its
// text with the characters themselves, also in password mode, and a screen reader speaks
// them as they are typed. Once installed, every such report of a line editor that masks
// its text carries the mask character in their place, as the toolkit's own text does. An
// editor that takes the focus tells of the focus before any move of its caret.
class MaskedAccessibility {
  public:
    // Idempotent; called before the first masked field takes a character.
    static void install();
};

}  // namespace lumo::tk

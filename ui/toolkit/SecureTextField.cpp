/*
 * Turns masking on as soon as the TextField is built.
 */
#include "ui/toolkit/SecureTextField.hpp"

namespace lumo::tk {

SecureTextField::SecureTextField(const Rect& frame) : TextField(frame) {
    setMasked(true);
}

}  // namespace lumo::tk

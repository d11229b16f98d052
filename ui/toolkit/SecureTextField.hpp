#pragma once

#include "ui/toolkit/TextField.hpp"

namespace lumo::tk {

// An editable field that shows what is typed masked; stringValue is the text as typed.
class SecureTextField : public TextField {
  public:
    explicit SecureTextField(const Rect& frame = {});
};

using SecureTextFieldPtr = std::shared_ptr<SecureTextField>;

}  // namespace lumo::tk

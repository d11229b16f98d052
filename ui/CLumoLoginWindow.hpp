#pragma once

#include <memory>
#include <string>

#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/ImageView.hpp"
#include "ui/toolkit/SecureTextField.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

// The sheet that asks for the account and the password. It builds its views and offers
// them to the controller; it performs no login and checks nothing.
class CLumoLoginWindow : public tk::Window {
  public:
    // The plain window, then initialUserInterface.
    static std::shared_ptr<CLumoLoginWindow> init();

    CLumoLoginWindow();

    // Makes and adds the sheet's seven views; the account field takes the keyboard first.
    void initialUserInterface();
    // Shows the error line with this text; a later call replaces only the text. The line
    // hides again when the user changes either field.
    void ShowErrorMessage(const std::string& text);
    // The error line's text while it shows; empty otherwise.
    std::string shownErrorMessage() const;
    // The line under the logo that says what the login is for; empty hides it.
    void ShowPurpose(const std::string& text);

    const tk::ButtonPtr& YesButton() const { return YesButton_; }
    const tk::ButtonPtr& CancelButton() const { return CancelButton_; }
    const tk::TextFieldPtr& UserNameTbx() const { return UserNameTbx_; }
    const tk::SecureTextFieldPtr& PasswordTbx() const { return PasswordTbx_; }
    const tk::TextFieldPtr& PurposeHolder() const { return PurposeHolder_; }

  private:
    void hideErrorMessage();

    tk::ImageViewPtr ErrorIconView;
    tk::TextFieldPtr ErrorMessageHolder;
    tk::ButtonPtr YesButton_;
    tk::ButtonPtr CancelButton_;
    tk::TextFieldPtr UserNameTbx_;
    tk::SecureTextFieldPtr PasswordTbx_;
    tk::TextFieldPtr PurposeHolder_;
};

using CLumoLoginWindowPtr = std::shared_ptr<CLumoLoginWindow>;

}  // namespace lumo

/*
 * Lays out a login sheet with fixed frames and switches two optional lines on it, the purpose and
 * the error. init constructs the window and then builds its views; the methods that show or read
 * text work on those views, so they need that step first. An error goes away when either field
 * reports a change of text. The buttons get titles and keys here but no actions, which leaves the
 * response to whoever uses the accessors.
 */
#include "ui/CLumoLoginWindow.hpp"

#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/Image.hpp"

namespace lumo {

namespace {

// The sheet's views, in the order they are made and added.
constexpr tk::Rect kYesButtonFrame{105, 10, 90, 24};
constexpr const char* kYesButtonTitle = "登录";
// y grows upwards, so the buttons at 10 lie below the fields at 70 and 100. Cancel spans x 14 to
// 104 and the confirm button 105 to 195.
constexpr tk::Rect kCancelButtonFrame{14, 10, 90, 24};
constexpr const char* kCancelButtonTitle = "取消";
constexpr tk::Rect kUserNameFrame{20, 100, 170, 32};
constexpr const char* kUserNamePlaceholder = "豆瓣账号";
constexpr tk::Rect kPasswordFrame{20, 70, 170, 32};
constexpr const char* kPasswordPlaceholder = "密码";
constexpr const char* kFieldFontName = "Heiti SC";
constexpr double kFieldFontSize = 12;
constexpr tk::Rect kLogoFrame{20, 130, 170, 83};
constexpr const char* kLogoImage = "DoubanLogo.png";
// The icon ends at x 32 and the message starts at 37; both fit between the buttons' top, 10 + 24 =
// 34, and the password field's bottom at 70.
constexpr tk::Rect kErrorIconFrame{20, 50, 12, 12};
constexpr const char* kErrorIconImage = "erroricon.png";
// Under the logo's drawing, which leaves the bottom of its frame empty.
constexpr tk::Rect kPurposeFrame{10, 131, 190, 17};
constexpr double kPurposeFontSize = 12;
constexpr tk::Rect kErrorMessageFrame{37, 41, 150, 24};
// Whatever the message, the error line shows it whole: smaller, or on two lines, before
// it is cut.
constexpr double kErrorMessageMinimumScale = 0.65;
constexpr int kErrorMessageLines = 2;
constexpr double kSheetOpacity = 0.98;
// What screen readers call the sheet and its fields: the placeholders vanish once the user
// types, the names stay.
constexpr const char* kSheetAccessibilityLabel = "登录";
constexpr const char* kUserNameAccessibilityLabel = "豆瓣账号";
constexpr const char* kPasswordAccessibilityLabel = "密码";
// Return confirms and Escape cancels from anywhere in the sheet.
constexpr const char* kYesButtonKey = "\r";
constexpr const char* kCancelButtonKey = "\x1b";

}  // namespace

// The views are built after construction, so a sheet constructed directly has null view pointers
// until initialUserInterface is called.
std::shared_ptr<CLumoLoginWindow> CLumoLoginWindow::init() {
    auto sheet = std::make_shared<CLumoLoginWindow>();
    sheet->initialUserInterface();
    return sheet;
}

CLumoLoginWindow::CLumoLoginWindow() = default;

void CLumoLoginWindow::initialUserInterface() {
    YesButton_ = tk::View::initWithFrame<tk::Button>(kYesButtonFrame);
    YesButton_->setTitle(kYesButtonTitle);
    YesButton_->setBezelStyle(tk::RoundedBezelStyle);
    YesButton_->highlight(true);
    YesButton_->setKeyEquivalent(kYesButtonKey);

    CancelButton_ = tk::View::initWithFrame<tk::Button>(kCancelButtonFrame);
    CancelButton_->setTitle(kCancelButtonTitle);
    CancelButton_->setBezelStyle(tk::RoundedBezelStyle);
    CancelButton_->setKeyEquivalent(kCancelButtonKey);

    UserNameTbx_ = tk::View::initWithFrame<tk::TextField>(kUserNameFrame);
    UserNameTbx_->setBezelStyle(tk::RoundedBezelStyle);
    UserNameTbx_->setFont(tk::Font::fontWithName(kFieldFontName, kFieldFontSize));
    UserNameTbx_->setPlaceholderString(kUserNamePlaceholder);
    UserNameTbx_->setAccessibilityLabel(kUserNameAccessibilityLabel);

    PasswordTbx_ = tk::View::initWithFrame<tk::SecureTextField>(kPasswordFrame);
    PasswordTbx_->setBezelStyle(tk::RoundedBezelStyle);
    PasswordTbx_->setFont(tk::Font::fontWithName(kFieldFontName, kFieldFontSize));
    PasswordTbx_->setPlaceholderString(kPasswordPlaceholder);
    PasswordTbx_->setAccessibilityLabel(kPasswordAccessibilityLabel);

    // No member keeps the logo, as no later call changes it.
    auto logo = tk::View::initWithFrame<tk::ImageView>(kLogoFrame);
    logo->setImage(tk::Image::imageNamed(kLogoImage));

    ErrorIconView = tk::View::initWithFrame<tk::ImageView>(kErrorIconFrame);
    ErrorIconView->setImage(tk::Image::imageNamed(kErrorIconImage));

    ErrorMessageHolder = tk::View::initWithFrame<tk::TextField>(kErrorMessageFrame);
    ErrorMessageHolder->setBezeled(false);
    ErrorMessageHolder->setDrawsBackground(false);
    ErrorMessageHolder->setEditable(false);
    ErrorMessageHolder->setSelectable(false);
    ErrorMessageHolder->cell()->setLineBreakMode(tk::LineBreakByTruncatingTail);
    ErrorMessageHolder->setMinimumScaleFactor(kErrorMessageMinimumScale);
    ErrorMessageHolder->setMaximumNumberOfLines(kErrorMessageLines);

    // This frame, y 131 to 148, lies inside the logo's, 130 to 213, and the view is added after
    // the logo.
    PurposeHolder_ = tk::View::initWithFrame<tk::TextField>(kPurposeFrame);
    PurposeHolder_->setBezeled(false);
    PurposeHolder_->setDrawsBackground(false);
    PurposeHolder_->setEditable(false);
    PurposeHolder_->setSelectable(false);
    PurposeHolder_->setAlignment(tk::CenterTextAlignment);
    PurposeHolder_->setFont(tk::Font::fontWithName(kFieldFontName, kPurposeFontSize));
    PurposeHolder_->cell()->setLineBreakMode(tk::LineBreakByTruncatingTail);
    PurposeHolder_->setHidden(true);

    ErrorIconView->setHidden(true);
    ErrorMessageHolder->setHidden(true);
    setAlphaValue(kSheetOpacity);
    setAccessibilityLabel(kSheetAccessibilityLabel);

    tk::View* content = contentView();
    content->addSubview(YesButton_);
    content->addSubview(CancelButton_);
    content->addSubview(UserNameTbx_);
    content->addSubview(PasswordTbx_);
    content->addSubview(logo);
    content->addSubview(ErrorIconView);
    content->addSubview(ErrorMessageHolder);
    content->addSubview(PurposeHolder_);

    // The user starts with the account; an error stays only until the user types again.
    setInitialFirstResponder(UserNameTbx_.get());
    // The callbacks capture a bare this: the sheet owns the fields, so a shared pointer in them
    // would keep the sheet alive through itself. In return, the sheet must outlive any change the
    // fields report.
    UserNameTbx_->setTextDidChange([this] { hideErrorMessage(); });
    PasswordTbx_->setTextDidChange([this] { hideErrorMessage(); });
}

void CLumoLoginWindow::hideErrorMessage() {
    ErrorIconView->setHidden(true);
    ErrorMessageHolder->setHidden(true);
}

// Goes by the hidden flag because hideErrorMessage keeps the old text: once "x" was shown and the
// user typed, the field still holds "x" but this returns an empty string.
std::string CLumoLoginWindow::shownErrorMessage() const {
    return ErrorMessageHolder->isHidden() ? std::string() : ErrorMessageHolder->stringValue();
}

// An empty text also clears the accessibility description, so no earlier purpose is left there.
void CLumoLoginWindow::ShowPurpose(const std::string& text) {
    PurposeHolder_->setStringValue(text);
    PurposeHolder_->setHidden(text.empty());
    // A reader says it with the sheet's name as the sheet opens.
    setAccessibilityDescription(text);
}

// The text is set before the line is revealed, so an earlier message does not appear first.
void CLumoLoginWindow::ShowErrorMessage(const std::string& text) {
    ErrorMessageHolder->setStringValue(text);
    ErrorIconView->setHidden(false);
    ErrorMessageHolder->setHidden(false);
}

}  // namespace lumo

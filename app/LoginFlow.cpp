#include "app/LoginFlow.hpp"

#include <string>
#include <utility>

#include "app/AppActions.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Wipe.hpp"
#include "player/CLumoPlayer.hpp"

namespace lumo {

namespace {

constexpr tk::Rect kLoginSheetFrame{0, 0, 210, 245};
constexpr const char* kLoginErrorText = "用户名或者密码错误。";
constexpr const char* kLoginUnreachableText = "无法连接电台服务，请稍后再试。";
constexpr const char* kUserNameMissingText = "请输入豆瓣账号。";
constexpr const char* kPasswordMissingText = "请输入密码。";
// The purpose line while the login's request waits.
constexpr const char* kLoggingInText = "正在登录…";

}  // namespace

CLumoLoginWindowPtr LoginFlow::CreateLoginWindow() {
    loginwindow_ = CLumoLoginWindow::init();
    loginwindow_->setFrame(kLoginSheetFrame, true);
    loginwindow_->CancelButton()->setAction(std::string(action::CloseSheet));
    loginwindow_->YesButton()->setAction(std::string(action::ConfirmLogin));
    return loginwindow_;
}

std::string LoginFlow::purposeText(LoginPurpose purpose) {
    switch (purpose) {
        case LoginPurpose::Like:
            return "登录后即可喜欢这首歌";
        case LoginPurpose::Ban:
            return "登录后即可不再播放这首歌";
        case LoginPurpose::RedHeartChannel:
            return "登录后即可收听红心兆赫";
        case LoginPurpose::LoginOnly:
            break;
    }
    return {};
}

void LoginFlow::showLoginSheet(LoginPurpose purpose, SongPtr song) {
    loginaction_ = purpose;
    loginsong_ = std::move(song);
    CLumoLoginWindowPtr sheet = CreateLoginWindow();
    sheet->ShowPurpose(purposeText(purpose));
    if (outlets_.window)
        outlets_.window->beginSheet(std::move(sheet));
}

void LoginFlow::CloseSheetAction() {
    // Served during the login's own request: the request is given up with the sheet.
    if (loggingIn_) {
        givenUp_ = true;
        cancelBlockingCall();
    }
    if (loginwindow_)
        loginwindow_->close();
}

void LoginFlow::LoginAction(CLumoPlayer* player) {
    // Held here: carrying out the purpose may show the song of another channel, and the
    // sheet must be the one that was confirmed when it closes.
    const CLumoLoginWindowPtr sheet = loginwindow_;
    if (!sheet)
        return;
    const std::string userName = sheet->UserNameTbx()->stringValue();
    // Overwritten however this ends: no copy of the password outlives its one use.
    std::string password = sheet->PasswordTbx()->stringValue();
    const ScopedWipe forgetPassword(password);
    // An empty field is not sent: the sheet stays, says what is missing and is ready for it.
    if (userName.empty() || password.empty()) {
        sheet->ShowErrorMessage(userName.empty() ? kUserNameMissingText : kPasswordMissingText);
        sheet->makeFirstResponder(userName.empty() ? sheet->UserNameTbx().get()
                                                   : sheet->PasswordTbx().get());
        return;
    }
    if (!player) {
        sheet->ShowErrorMessage(kLoginUnreachableText);
        return;
    }
    loggingIn_ = true;
    givenUp_ = false;
    sheet->ShowPurpose(kLoggingInText);
    const bool accepted = player->Login(userName, password);
    sheet->ShowPurpose(purposeText(loginaction_));
    loggingIn_ = false;
    // Answered, the next try is typed anew; a login that got no answer is tried again as it
    // was typed. Closed while the request waited: the user gave the login up, and nothing is
    // shown.
    const bool answered = accepted || player->loginReachedService();
    const bool givenUp = std::exchange(givenUp_, false);
    if (answered || givenUp)
        sheet->PasswordTbx()->wipeStringValue();
    if (givenUp)
        return;
    if (loginChanged_)
        loginChanged_();
    if (accepted) {
        // Copies: carrying out a like may ask for a login again, for the same song.
        const SongPtr song = loginsong_;
        if (carryOut_)
            carryOut_(loginaction_, song);
        sheet->close();
    } else {
        // No answer at all is not a wrong password.
        sheet->ShowErrorMessage(answered ? kLoginErrorText : kLoginUnreachableText);
    }
}

void LoginFlow::showAccount(bool loggedIn, const UserInfoPtr& account) {
    if (tk::MenuItem* entry = outlets_.menu.menuAccount) {
        entry->setTitle(account ? textForm(account->email()) : std::string());
        entry->setHidden(!loggedIn);
    }
    if (outlets_.menu.menuLogout)
        outlets_.menu.menuLogout->setHidden(!loggedIn);
}

}  // namespace lumo

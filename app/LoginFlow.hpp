#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/ControllerOutlets.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"
#include "ui/CLumoLoginWindow.hpp"

namespace lumo {

class CLumoPlayer;

// What a login is for: what a successful one carries out.
enum class LoginPurpose : int32_t {
    RedHeartChannel = 0,  // the red-heart channel was chosen while logged out: switch to it
    Ban = 1,              // a ban was asked for while logged out: ban the song it was asked on
    Like = 2,             // a like was asked for, or refused for want of a login: like that song
    LoginOnly = 3,        // the menu's login: nothing more
};

// The login sheet from the moment an action asks for a login until it closes: the sheet,
// what the login is for, the attempt, and what the menu says of the account.
class LoginFlow {
  public:
    // Carries out the purpose, for the song it was asked on, once the login has succeeded.
    using CarryOut = std::function<void(LoginPurpose purpose, const SongPtr& song)>;

    // `loginChanged` runs once the service has answered an attempt, before the purpose is
    // carried out.
    LoginFlow(const ControllerOutlets& outlets, std::function<void()> loginChanged,
              CarryOut carryOut)
        : outlets_(outlets),
          loginChanged_(std::move(loginChanged)),
          carryOut_(std::move(carryOut)) {}

    // A new sheet in place of any earlier one, sized, its buttons sending the sheet's actions.
    CLumoLoginWindowPtr CreateLoginWindow();
    // What the sheet says the login is for; empty for the menu's plain login.
    static std::string purposeText(LoginPurpose purpose);
    // Remembers the purpose and the song, and shows a new sheet attached to the main window,
    // which says what the login is for.
    void showLoginSheet(LoginPurpose purpose, SongPtr song = nullptr);
    // Closes the sheet; the purpose is neither carried out nor reset.
    void CloseSheetAction();
    // Logs in with what the sheet holds. Accepted, the purpose is carried out and the sheet
    // closes; refused, the sheet says why and stays for another try, the password emptied;
    // without an answer it keeps the password for the retry. Without a player the service
    // cannot be reached. An empty field sends nothing, and the sheet says what is missing.
    void LoginAction(CLumoPlayer* player);
    // The menu's account entry and its way out, shown while logged in; the entry names the
    // account's e-mail when it is known.
    void showAccount(bool loggedIn, const UserInfoPtr& account);

    // The sheet made last; null before the first.
    const CLumoLoginWindowPtr& loginwindow() const { return loginwindow_; }
    LoginPurpose loginaction() const { return loginaction_; }
    // The song a like or a ban was asked on, which the login carries out.
    const SongPtr& loginsong() const { return loginsong_; }

  private:
    const ControllerOutlets& outlets_;
    std::function<void()> loginChanged_;
    CarryOut carryOut_;
    CLumoLoginWindowPtr loginwindow_;
    bool loggingIn_ = false;  // the login's request waits
    bool givenUp_ = false;    // the sheet was closed while it waited
    LoginPurpose loginaction_ = LoginPurpose::LoginOnly;
    SongPtr loginsong_;
};

}  // namespace lumo

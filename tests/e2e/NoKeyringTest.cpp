// A desktop without a keyring: its session bus has no Secret Service, and none starts on
// demand. 记住登录 cannot be switched on and says why, and the login lives for the run only:
// nothing of it is written anywhere instead.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "foundation/TextForm.hpp"
#include "tests/support/RunningClient.hpp"
#include "tests/support/SessionEnvironment.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

test::SessionEnvironment* const session = test::SessionEnvironment::add({});

// The files under `folder` that hold `text`.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (bytes.find(text) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

class NoKeyring : public test::RunningClient {};

TEST_F(NoKeyring, RememberLoginIsDisabledSaysWhyAndNothingIsKeptAnywhere) {
    // An earlier run on a desktop with a keyring had switched it on.
    writeSettings(R"({"rememberLogin": true})");
    launch();
    ASSERT_TRUE(controller->player());
    tk::MenuItem& entry = menuItem("rememberLoginAction:");
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_EQ(entry.state(), 0);
    EXPECT_NE(entry.toolTip().find("Secret Service"), std::string::npos) << entry.toolTip();
    choose("rememberLoginAction:");
    controller->rememberLoginAction(nullptr);  // as a key or the desktop would send it
    EXPECT_EQ(entry.state(), 0);

    logIn();
    const std::string token = textForm(player().DoubanFMAPI().userinfo()->token());
    ASSERT_FALSE(token.empty());
    const std::string user = textForm(player().DoubanFMAPI().userinfo()->user_id());
    choose("volumeDownAction:");
    quit();
    for (const fs::path& folder :
         {test::settingsFile().parent_path().parent_path(), fs::path(session->session().home())}) {
        EXPECT_TRUE(filesHolding(folder, token).empty()) << folder;
        EXPECT_TRUE(filesHolding(folder, user).empty()) << folder;
        EXPECT_TRUE(filesHolding(folder, test::kDemoPassword).empty()) << folder;
    }
    EXPECT_NE(test::fileText(test::settingsFile()).find("\"rememberLogin\": true"),
              std::string::npos)
        << "the switch waits for a desktop with a keyring";

    launch();
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(accountShown(), "");
}

}  // namespace
}  // namespace lumo

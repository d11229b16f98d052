#pragma once

// The whole client made as the program makes it, from the interface file, with what the last
// run left (AppMemory: the settings file, the keyring, the notices), against the demo radio
// service; the media player and the timers are scripted. A restart ends the run as the
// program does and makes the client anew.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.hpp"
#include "app/AppMemory.hpp"
#include "app/InterfaceFile.hpp"
#include "app/KeyringStore.hpp"
#include "app/LoginKeeper.hpp"
#include "app/SettingsStore.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "resources/Resources.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/ProgramClient.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kDemoAccount = "demo@lumo.fm";
inline constexpr const char* kDemoPassword = "lumo-demo";

// LUMO_BINARY_DIR has to be set, since a null from getenv cannot make a string; TestEnvironment
// sets it before main when the caller has not.
inline std::string lumoBinary() {
    return std::string(std::getenv("LUMO_BINARY_DIR")) + "/app/lumo";
}

inline fs::path settingsFile() {
    return *SettingsStore::defaultFile();
}

// A file that cannot be opened reads as empty text, so a caller cannot tell a missing file from an
// empty one.
inline std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunningClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error();
        baseAddress = "http://127.0.0.1:" + std::to_string(service.port());
        // The whole folder goes, so no test starts with another's settings; a folder that does not
        // exist is no error.
        fs::remove_all(settingsFile().parent_path());
    }

    // A test may have called quit() itself; the second call then finds no controller and returns.
    void TearDown() override { quit(); }

    // Starts the client as the program does, with what the last run left; the keyring's
    // answers in too unless told otherwise.
    void launch(bool settled = true) {
        PlayerSetup setup;
        setup.serviceBaseAddress = baseAddress;
        setup.mediaPlayer = media;
        setup.scheduler = scheduler;
        ASSERT_NO_FATAL_FAILURE(makeProgramClient(interface, controller, std::move(setup)));
        memory = std::make_unique<AppMemory>(baseAddress, scheduler);
        memory->connect(*controller);
        connectInterface(*interface, *tk::Application::sharedApplication(), *controller);
        controller->applicationDidFinishLaunching();
        // The keyring answers after the start; the tests look once it has.
        if (settled)
            settleKeyring();
    }
    // Until the keyring has answered every call asked of it, and what came of them is done.
    void settleKeyring() {
        if (memory) {
            ASSERT_TRUE(test::runUntil([&] { return !memory->loginKeeper().busy(); }))
                << "the keyring calls never ended";
        }
        test::runUntil([] { return tk::WaitLoop::shared().isSettled(); });
    }

    // Ends the run as the program does, the keyring's calls done: as a listener quits, not
    // in the same moment as the login they keep.
    void quit() {
        if (!controller)
            return;
        settleKeyring();
        controller->applicationWillTerminate();
        tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
        memory.reset();
        interface.reset();
        setBlockingWaiter(nullptr);
        media = std::make_shared<ScriptedMediaPlayer>();
    }

    void restart() {
        quit();
        launch();
    }

    CLumoPlayer& player() { return *controller->player(); }
    tk::MenuItem& menuItem(const std::string& action) {
        tk::MenuItem* item = interface->mainMenu->itemWithAction(action);
        // Throws because a function that returns a reference cannot use gtest's fatal assertions,
        // which need a void one.
        if (!item)
            throw std::runtime_error("no menu entry sends " + action);
        return *item;
    }
    void choose(const std::string& action) { menuItem(action).performAction(); }

    bool sheetIsUp() {
        return controller->loginwindow() && controller->loginwindow()->isVisible() &&
               interface->window->attachedSheet() == controller->loginwindow().get();
    }
    void logIn() {
        choose("MenuLoginAction:");
        ASSERT_TRUE(sheetIsUp());
        controller->loginwindow()->UserNameTbx()->setStringValue(kDemoAccount);
        controller->loginwindow()->PasswordTbx()->setStringValue(kDemoPassword);
        controller->loginwindow()->YesButton()->performClick();
        // Checked straight after the click, so the login has to be complete when performClick()
        // returns.
        ASSERT_TRUE(player().islogined());
    }
    // The account the menu shows, empty while logged out.
    std::string accountShown() {
        return interface->menuAccount->isHidden() ? std::string() : interface->menuAccount->title();
    }
    std::string playingChannel() { return textForm(player().currentchannel()->channel_id()); }
    void changeChannelTo(const std::string& id) {
        for (const ChannelPtr& channel : *controller->channels()) {
            // Ids are compared as text because the service sends some as numbers and some as
            // strings.
            if (textForm(channel->channel_id()) == id) {
                controller->channelChange(channel);
                return;
            }
        }
        FAIL() << "no channel " << id;
    }

    // What another program on the desktop finds in the keyring for this service.
    std::optional<std::string> keyringHolds() {
        settleKeyring();
        ChildProcess tool;
        if (!tool.start({"secret-tool", "lookup", KeyringStore::kServiceAttribute, baseAddress}))
            return std::nullopt;
        std::string text = tool.readAll(10s);
        return tool.wait(10s) == 0 ? std::optional<std::string>(text) : std::nullopt;
    }
    void keepInKeyring(const UserInfoPtr& login) {
        LoginKeeper keeper(std::make_unique<KeyringStore>(baseAddress));
        keeper.open(true);
        keeper.follow(login);
        ASSERT_TRUE(test::runUntil([&] { return !keeper.busy(); }));
        ASSERT_TRUE(keyringHolds());
    }
    void emptyKeyring() {
        LoginKeeper keeper(std::make_unique<KeyringStore>(baseAddress));
        keeper.open(false);
        keeper.setSwitchedOn(false, nullptr);
        ASSERT_TRUE(test::runUntil([&] { return !keeper.busy(); }));
    }
    void writeSettings(const std::string& text) {
        fs::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile()) << text;
    }

    // The requests the service saw, from the `from`th on.
    std::vector<nlohmann::json> requests(std::size_t from = 0) {
        std::vector<nlohmann::json> lines = service.logLines();
        // The start is clamped to the log's end: with 5 lines, a `from` of 9 gives an empty list.
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                lines.end()};
    }
    static int count(const std::vector<nlohmann::json>& lines, const std::string& path) {
        int n = 0;
        // Adds 1 for an exact match of the path; a line without a path counts as an empty one.
        for (const auto& line : lines)
            n += line.value("path", "") == path;
        return n;
    }

    // Members are destroyed from the last to the first, so the controller, the memory and the
    // interface go before the scheduler, the player and the service.
    DemoServiceProcess service;
    std::string baseAddress;
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>();
    std::optional<Interface> interface;
    std::unique_ptr<AppMemory> memory;
    std::unique_ptr<AppDelegate> controller;
};

}  // namespace lumo::test

// The lumo program's command line, run as a process: the one option and the standard two.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/ChildProcess.hpp"

namespace {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when it did not exit by itself in time
    std::string output;
};

std::string lumoBinary() {
    if (const char* dir = std::getenv("LUMO_BINARY_DIR"))
        return std::string(dir) + "/app/lumo";
    return LUMO_BINARY;
}

using Environment = lumo::test::ChildProcess::Environment;

// Runs lumo with the arguments; stdout and stderr together. Ends it after the time-out.
ProgramRun runLumo(std::vector<std::string> args, const Environment& environment = {},
                   int timeoutMs = 20'000) {
    args.insert(args.begin(), lumoBinary());
    lumo::test::ChildProcess lumo;
    if (!lumo.start(args, lumo::test::ChildProcess::Output::StdoutAndStderr, environment))
        return {};
    ProgramRun run;
    run.output = lumo.readAll(std::chrono::milliseconds(timeoutMs));
    run.status = lumo.wait(std::chrono::milliseconds(timeoutMs));
    return run;
}

TEST(CommandLine, VersionAndHelp) {
    const ProgramRun version = runLumo({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("lumo ") + LUMO_PROJECT_VERSION + "\n");

    const ProgramRun help = runLumo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--service <URL>"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("https://www.douban.com"), std::string::npos) << help.output;
}

TEST(CommandLine, RejectsEverythingButAnHttpServiceAddressWithOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--service", "ftp://127.0.0.1/"},
        {"--service", "file:///etc/passwd"},
        {"--service", "127.0.0.1:8080"},
        {"--service", "http://"},
        {"--service"},
        {"--no-such-option"},
        {"stray-argument"},
    };
    for (const auto& args : cases) {
        const ProgramRun run = runLumo(args);
        const std::string shown = args.back();
        EXPECT_EQ(run.status, 2) << shown << ": " << run.output;
        EXPECT_EQ(run.output.rfind("lumo: ", 0), 0u) << shown << ": " << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << shown << ": " << run.output;
    }
}

const Environment kNoDisplay = {
    {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}};

TEST(CommandLine, WithoutADisplaySaysSoInOneLine) {
    const ProgramRun run = runLumo({}, kNoDisplay);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("lumo: no display", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;

    // The same with a desktop's display platform named by hand.
    for (const char* platform : {"xcb", "wayland", "wayland-egl", "wayland;xcb"}) {
        const ProgramRun named = runLumo(
            {},
            {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", platform}});
        EXPECT_EQ(named.status, 1) << platform << ": " << named.output;
        EXPECT_EQ(named.output.rfind("lumo: no display", 0), 0u)
            << platform << ": " << named.output;
        EXPECT_EQ(named.output.find('\n'), named.output.size() - 1)
            << platform << ": " << named.output;
    }

    // The standard options need no display.
    const ProgramRun version = runLumo({"--version"}, kNoDisplay);
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, std::string("lumo ") + LUMO_PROJECT_VERSION + "\n");
    const ProgramRun help = runLumo({"--help"}, kNoDisplay);
    EXPECT_EQ(help.status, 0) << help.output;
}

// An X display number that no server holds on this machine.
std::string silentXDisplay() {
    for (int n = 150;; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
    }
}

// A display that is named but does not answer ends as no display does: one line, status 1,
// instead of Qt's abort.
TEST(CommandLine, ADisplayThatDoesNotAnswerSaysSoInOneLine) {
    const std::string x11 = silentXDisplay();
    const Environment cases[] = {
        {{"DISPLAY", x11.c_str()}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}},
        {{"DISPLAY", nullptr},
         {"WAYLAND_DISPLAY", "lumo-test-no-such-display"},
         {"XDG_SESSION_TYPE", "wayland"},
         {"QT_QPA_PLATFORM", nullptr}},
        // The platform named, as desktop set-ups and scripts often do.
        {{"DISPLAY", x11.c_str()}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", "xcb"}},
        {{"DISPLAY", nullptr},
         {"WAYLAND_DISPLAY", "lumo-test-no-such-display"},
         {"QT_QPA_PLATFORM", "wayland"}},
        {{"DISPLAY", x11.c_str()},
         {"WAYLAND_DISPLAY", "lumo-test-no-such-display"},
         {"QT_QPA_PLATFORM", "wayland;xcb"}},
    };
    for (const Environment& environment : cases) {
        const ProgramRun run = runLumo({"--service", "http://127.0.0.1:9"}, environment);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output.rfind("lumo: the display does not answer (", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(environment[0].second ? "DISPLAY=:" : "WAYLAND_DISPLAY="),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
}

// A platform named by hand is Qt's to load; lumo does not second-guess it.
TEST(CommandLine, APlatformChosenByHandIsLeftToQt) {
    const ProgramRun run = runLumo({}, {{"DISPLAY", nullptr},
                                        {"WAYLAND_DISPLAY", nullptr},
                                        {"QT_QPA_PLATFORM", "no-such-platform"}});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.output.find("lumo: no display"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no-such-platform"), std::string::npos) << run.output;
}

}  // namespace

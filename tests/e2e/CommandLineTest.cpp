// The lumo program's command line, run as a process: the one option and the standard two.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Changes to the environment lumo starts in: a value to set, or nullptr to unset.
using EnvironmentChanges = std::vector<std::pair<const char*, const char*>>;

// Runs lumo with the arguments; stdout and stderr together. Ends it after the time-out.
ProgramRun runLumo(std::vector<std::string> args, const EnvironmentChanges& environment = {},
                   int timeoutMs = 20'000) {
    args.insert(args.begin(), lumoBinary());
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        for (const auto& [name, value] : environment) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        const rlimit noCore{0, 0};  // a run that aborts leaves no core file behind
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ProgramRun run;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.output.append(buffer, size_t(n));
    }
    ::close(out[0]);
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, timeoutMs);
        ::close(pidfd);
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

const EnvironmentChanges kNoDisplay = {
    {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}};

TEST(CommandLine, WithoutADisplaySaysSoInOneLine) {
    const ProgramRun run = runLumo({}, kNoDisplay);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("lumo: no display", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;

    // The standard options need no display.
    const ProgramRun version = runLumo({"--version"}, kNoDisplay);
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, std::string("lumo ") + LUMO_PROJECT_VERSION + "\n");
    const ProgramRun help = runLumo({"--help"}, kNoDisplay);
    EXPECT_EQ(help.status, 0) << help.output;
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

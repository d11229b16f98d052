// Linked into every test program: the environment every test runs in, set before main.
// Tests draw offscreen, keep Qt's runtime files in a private folder, find the source and
// build trees, and reach loopback servers directly; the caller's own settings of these win.
// The program's own settings (lumo_add_test's ENV) win over the caller's. What the client
// remembers between runs goes to a folder of the test program's own, never the user's.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* const kProgramEnvironment[] = {
#include LUMO_TEST_ENVIRONMENT_FILE
    nullptr,
};

struct TestEnvironment {
    TestEnvironment() {
        std::string config = LUMO_TEST_RUNTIME_DIR "/config-XXXXXX";
        if (::mkdtemp(config.data())) {
            configHome = config;
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        }
        for (const char* const* entry = kProgramEnvironment; *entry; ++entry) {
            const std::string text = *entry;
            const std::size_t equals = text.find('=');
            setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("XDG_RUNTIME_DIR", LUMO_TEST_RUNTIME_DIR, 0);
        setenv("LUMO_SOURCE_DIR", LUMO_TEST_SOURCE_DIR, 0);
        setenv("LUMO_BINARY_DIR", LUMO_TEST_BINARY_DIR, 0);
        // No test hears the machine's own sleep or network, nor holds a lock of its logind's:
        // a test that needs a system bus gives its own.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" LUMO_TEST_RUNTIME_DIR "/no-system-bus", 1);
        setenv("no_proxy", "127.0.0.1,localhost", 0);
        setenv("NO_PROXY", "127.0.0.1,localhost", 0);
    }
    ~TestEnvironment() {
        // Only the process that made the folder: a forked child ends with it in use.
        if (!configHome.empty() && ::getpid() == maker) {
            std::error_code ignored;
            std::filesystem::remove_all(configHome, ignored);
        }
    }
    std::string configHome;
    pid_t maker = ::getpid();
};

const TestEnvironment environment;

}  // namespace

// Linked into every test program: the environment every test runs in, set before main.
// Tests draw offscreen, keep Qt's runtime files in a private folder, find the source and
// build trees, and reach loopback servers directly; the caller's own settings of these win.
// The program's own settings (lumo_add_test's ENV) win over the caller's.
#include <cstdlib>
#include <string>

namespace {

const char* const kProgramEnvironment[] = {
#include LUMO_TEST_ENVIRONMENT_FILE
    nullptr,
};

struct TestEnvironment {
    TestEnvironment() {
        for (const char* const* entry = kProgramEnvironment; *entry; ++entry) {
            const std::string text = *entry;
            const std::size_t equals = text.find('=');
            setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("XDG_RUNTIME_DIR", LUMO_TEST_RUNTIME_DIR, 0);
        setenv("LUMO_SOURCE_DIR", LUMO_TEST_SOURCE_DIR, 0);
        setenv("LUMO_BINARY_DIR", LUMO_TEST_BINARY_DIR, 0);
        setenv("no_proxy", "127.0.0.1,localhost", 0);
        setenv("NO_PROXY", "127.0.0.1,localhost", 0);
    }
};

const TestEnvironment environment;

}  // namespace

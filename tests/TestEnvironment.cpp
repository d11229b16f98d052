// Linked into every test program: the environment every test runs in, set before main
// unless the caller set it already. Tests draw offscreen, keep Qt's runtime files in a
// private folder, find the source and build trees, and reach loopback servers directly.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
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

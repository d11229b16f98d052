// The environment a test program runs in: lumo_add_test's ENV values, each of them whole,
// over the common settings and over the caller's.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

TEST(TestEnvironment, EveryValueOfTheProgramsEnvIsSetWhole) {
    // Both spellings, although only the case of their names differs; the common setting of
    // both is "127.0.0.1,localhost".
    EXPECT_EQ(variable("no_proxy"), "127.0.0.1");
    EXPECT_EQ(variable("NO_PROXY"), "127.0.0.1");
    EXPECT_EQ(variable("LUMO_TEST_SETTING"), "a = b, c");
}

TEST(TestEnvironment, TheCommonSettingsStay) {
    for (const char* name :
         {"QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "LUMO_SOURCE_DIR", "LUMO_BINARY_DIR"})
        EXPECT_NE(variable(name), "(unset)") << name;
}

}  // namespace

// The keyring's library is mapped only once the program first asks for it: a program
// linking the keyring's code starts without it.

#include "app/SecretLibrary.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos)
            return true;
    }
    return false;
}

TEST(SecretLibrary, IsMappedOnlyFromItsFirstUse) {
    EXPECT_FALSE(mapped("/libsecret-1.so"));
    ASSERT_TRUE(lumo::SecretLibrary::load());
    EXPECT_TRUE(mapped("/libsecret-1.so"));
    EXPECT_TRUE(lumo::SecretLibrary::load());
}

}  // namespace

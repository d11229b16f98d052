/*
 * Runs tables of JSON values through textForm and intValue, and a few integers through twoDigits,
 * and compares the results with the expected ones; an absent value is checked apart from the
 * tables, whose value field is a plain json.
 */
#include "foundation/TextForm.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

struct TextCase {
    json value;
    std::string text;
};

TEST(TextForm, StringsUnchangedIntegersAsDigits) {
    const TextCase cases[] = {
        {"abc", "abc"},     {"+&= %", "+&= %"}, {"密码", "密码"},  {1001, "1001"},
        {-3, "-3"},         {json(0u), "0"},    {"-3", "-3"},      {json(4.0), "4"},
        {json(4.5), "4.5"}, {json(), ""},       {json(true), "1"}, {json::array({1}), "[1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumo::textForm(c.value), c.text) << c.value.dump();
    EXPECT_EQ(lumo::textForm(std::optional<json>()), "");
}

struct IntCase {
    json value;
    int32_t expected;
};

TEST(IntValue, ReadsLikeIntValue) {
    // Text is read past leading whitespace, then an optional sign, then digits up to the first
    // other character: "  42abc" gives 42, while " - 5" gives 0 because a space follows the sign.
    // Fractions drop toward zero, so -1.5 gives -1, and values out of range stop at the int32_t
    // limits.
    const IntCase cases[] = {
        {"215", 215},
        {"  42abc", 42},
        {"-7", -7},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {" - 5", 0},
        {"\t\n12", 12},
        {215, 215},
        {json(180.9), 180},
        {json(-1.5), -1},
        {json(), 0},
        {json::object(), 0},
        {json(true), 1},
        {"99999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999", std::numeric_limits<int32_t>::min()},
        {json(1e12), std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumo::intValue(c.value), c.expected) << c.value.dump();
    EXPECT_EQ(lumo::intValue(std::optional<json>()), 0);
}

TEST(TwoDigits, PadsToTwoDigits) {
    EXPECT_EQ(lumo::twoDigits(3), "03");
    EXPECT_EQ(lumo::twoDigits(0), "00");
    EXPECT_EQ(lumo::twoDigits(100), "100");
    // The sign counts toward the width: -5 already fills two characters.
    EXPECT_EQ(lumo::twoDigits(-5), "-5");
}

}  // namespace

#pragma once

// Names for the cases of value-parameterised tests, made of the case's own values so that
// they stay the same from build to build, and valid GoogleTest names (letters, digits, _).

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumo::test {

// Letters and digits kept, every run of other characters one underscore; "empty" when
// nothing is left.
inline std::string caseName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    if (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "empty" : name;
}

// A value as the service sends it, with its kind: "text_187" is the string, "number_187"
// the number.
inline std::string valueName(const nlohmann::json& value) {
    if (value.is_string())
        return "text_" + caseName(value.get<std::string>());
    if (value.is_number())
        return "number_" + caseName(value.dump());
    return caseName(value.dump());
}

// The name generator for a table whose rows carry their own `name`.
struct NamedCase {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

}  // namespace lumo::test

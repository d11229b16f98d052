#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumo {

// The text form of a value as it goes into a form or a history string: a string
// unchanged, an integer as its decimal digits. Values that never occur in normal running
// get a harmless form: absent and null give "", a fraction its shortest decimal form,
// a boolean "1" or "0", a list or an object its JSON text.
std::string textForm(const nlohmann::json& value);
std::string textForm(const std::optional<nlohmann::json>& value);

// Reads a 32-bit integer: leading white space skipped, an optional sign, then digits;
// 0 when there are none; out-of-range values saturate.
int32_t intValue(std::string_view text);
// A number gives its integer part (saturating), a string is read as above, a boolean
// gives 1 or 0, anything else 0.
int32_t intValue(const nlohmann::json& value);
int32_t intValue(const std::optional<nlohmann::json>& value);
// intValue where the value holds a whole number to read: a number, a boolean, or a string
// with digits after its white space and sign. Absent for anything else: no value, null, a
// list, an object, or a string such as "abc".
std::optional<int32_t> readIntValue(const std::optional<nlohmann::json>& value);

// "%02d"-style: at least two digits, zero-padded, with a leading "-" when negative.
std::string twoDigits(int32_t value);

}  // namespace lumo

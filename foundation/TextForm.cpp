/*
 * Turns loosely typed JSON values into text or 32-bit integers, substituting empty text or zero
 * where a value has no such form. Integer conversions from JSON numbers and from parsed text all
 * end in one clamping step. The optional-returning reader first checks that a number is present,
 * then uses the same conversions, so its callers can tell a missing number from a real zero.
 */
#include "TextForm.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lumo {

namespace {

// The bounds are tested before the cast because casting an out-of-range floating value is
// undefined: 3e9 gives 2147483647, and -2.9 gives -2.
int32_t saturate(long double v) {
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // truncates toward zero
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string textForm(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return value.get_ref<const std::string&>();
        case nlohmann::json::value_t::number_integer:
            return std::to_string(value.get<int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return std::to_string(value.get<uint64_t>());
        case nlohmann::json::value_t::number_float: {
            const double d = value.get<double>();
            // Whole values print as integers, so 3.0 becomes "3"; the 1e15 bound also keeps the
            // cast within int64_t.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
                return std::to_string(static_cast<int64_t>(d));
            char buf[32];
            // Without a format argument, to_chars writes the shortest text that reads back as the
            // same double, whatever the locale: 2.5 gives "2.5".
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
            return ec == std::errc() ? std::string(buf, end) : std::string();
        }
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "1" : "0";
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return {};
        default:
            // Arrays and objects become compact JSON text.
            return value.dump();
    }
}

std::string textForm(const std::optional<nlohmann::json>& value) {
    return value ? textForm(*value) : std::string();
}

int32_t intValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    // One above the int32_t maximum, so that "-2147483648" keeps its exact value; without the
    // sign, saturate lowers it to 2147483647.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    // Parsing stops at the first non-digit: "12abc" gives 12 and "abc" gives 0. Clamping after
    // each digit keeps a long digit string from overflowing magnitude.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    const int64_t v = negative ? -magnitude : magnitude;
    return saturate(static_cast<long double>(v));
}

int32_t intValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return intValue(std::string_view(value.get_ref<const std::string&>()));
        case nlohmann::json::value_t::number_integer:
            return saturate(static_cast<long double>(value.get<int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return saturate(static_cast<long double>(value.get<uint64_t>()));
        case nlohmann::json::value_t::number_float:
            return saturate(static_cast<long double>(value.get<double>()));
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        default:
            return 0;
    }
}

int32_t intValue(const std::optional<nlohmann::json>& value) {
    return value ? intValue(*value) : 0;
}

std::optional<int32_t> readIntValue(const std::optional<nlohmann::json>& value) {
    if (!value)
        return std::nullopt;
    if (value->is_number() || value->is_boolean())
        return intValue(*value);
    if (!value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // At least one digit must follow the spaces and sign: "-" and "abc" give no value, while "0"
    // gives 0 and "7x" gives 7.
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    return intValue(std::string_view(text));
}

std::string twoDigits(int32_t value) {
    char buf[16];
    // The width is a minimum that counts the sign: 5 gives "05", 123 stays "123" and -5 stays
    // "-5".
    std::snprintf(buf, sizeof buf, "%02d", value);
    return buf;
}

}  // namespace lumo

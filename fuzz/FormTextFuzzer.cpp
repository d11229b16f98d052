// Any values: every value a form text carries reads back byte for byte after the
// service's form parser decodes it, and no value can add or change a pair.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "service/FormText.hpp"
#include "tests/support/FormDecode.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Tests the raw text first, then the decoded pairs. The pairs are compared as a sequence, so a
// missing, extra, repeated or reordered pair aborts just as a changed value does.
void checkForm(const std::string& form,
               const std::vector<std::pair<std::string, std::string>>& expected) {
    for (const char c : form) {
        // A plus sign is not in the list, so a space has to arrive percent-encoded.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '%' || c == '&' || c == '=';
        check(plain);
    }
    check(lumo::test::formPairs(form) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The input is up to seven values separated by NUL bytes.
    std::vector<std::string> values(7);
    std::size_t which = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Only the first six NUL bytes separate; a later one lands inside the seventh value, so
        // NUL is tried as content too. The bytes "a", NUL, "b" give "a", "b" and five empty
        // values.
        if (data[i] == 0 && which + 1 < values.size())
            ++which;
        else
            values[which] += static_cast<char>(data[i]);
    }
    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"app_name", "radio_desktop_win"}, {"version", "100"}};
    // Takes the pairs by value, so the fixed ones go in front of a copy; both are expected at the
    // head of the form.
    auto with = [&fixed](std::vector<std::pair<std::string, std::string>> pairs) {
        pairs.insert(pairs.begin(), fixed.begin(), fixed.end());
        return pairs;
    };

    check(lumo::test::formDecode(lumo::formEncode(values[0])) == values[0]);
    checkForm(lumo::loginForm(values[0], values[1]),
              with({{"email", values[0]}, {"password", values[1]}}));

    // Wrapped as JSON strings, these values reach the forms as text, never as numbers.
    const lumo::LoginValues login{lumo::Value(values[2]), lumo::Value(values[3]),
                                  lumo::Value(values[4])};
    checkForm(lumo::songListForm(login, lumo::Value(values[5]), values[6]),
              with({{"user_id", values[2]},
                    {"expire", values[3]},
                    {"token", values[4]},
                    {"channel", values[5]},
                    {"type", "n"},
                    {"h", values[6]}}));
    // Values 0 and 1 serve again, now as sid and type. Here "h" comes before "type", the reverse
    // of the song list form, and the comparison depends on that order.
    checkForm(lumo::songReportForm(login, lumo::Value(values[0]), values[6], values[1],
                                   lumo::Value(values[5])),
              with({{"user_id", values[2]},
                    {"expire", values[3]},
                    {"token", values[4]},
                    {"sid", values[0]},
                    {"h", values[6]},
                    {"type", values[1]},
                    {"channel", values[5]}}));
    return 0;
}

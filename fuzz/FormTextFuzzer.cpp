// Any values: every value a form text carries reads back byte for byte after the
// service's form parser decodes it, and no value can add or change a pair.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "service/FormText.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// application/x-www-form-urlencoded as a server reads it.
std::string formDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> pairsOf(const std::string& form) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos)
            end = form.size();
        const std::string pair = form.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        check(eq != std::string::npos);
        pairs.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
        start = end + 1;
    }
    return pairs;
}

void checkForm(const std::string& form,
               const std::vector<std::pair<std::string, std::string>>& expected) {
    for (const char c : form) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '%' || c == '&' || c == '=';
        check(plain);
    }
    check(pairsOf(form) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The input is up to seven values separated by NUL bytes.
    std::vector<std::string> values(7);
    std::size_t which = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && which + 1 < values.size())
            ++which;
        else
            values[which] += static_cast<char>(data[i]);
    }
    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"app_name", "radio_desktop_win"}, {"version", "100"}};
    auto with = [&fixed](std::vector<std::pair<std::string, std::string>> pairs) {
        pairs.insert(pairs.begin(), fixed.begin(), fixed.end());
        return pairs;
    };

    check(formDecode(lumo::formEncode(values[0])) == values[0]);
    checkForm(lumo::loginForm(values[0], values[1]),
              with({{"email", values[0]}, {"password", values[1]}}));

    const lumo::LoginValues login{lumo::Value(values[2]), lumo::Value(values[3]),
                                  lumo::Value(values[4])};
    checkForm(lumo::songListForm(login, lumo::Value(values[5]), values[6]),
              with({{"user_id", values[2]},
                    {"expire", values[3]},
                    {"token", values[4]},
                    {"channel", values[5]},
                    {"type", "n"},
                    {"h", values[6]}}));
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

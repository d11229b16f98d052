/*
 * Turns text into one bounded line in a single pass. NoticeText::of decodes one character at a
 * time, makes a line break a space, drops what isLeftOut names and encodes the rest again through
 * append. Malformed input is replaced as it is decoded, so the output is valid UTF-8. The limit
 * counts characters kept, not bytes read.
 */
#include "app/NoticeText.hpp"

#include <cstdint>

namespace lumo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kEllipsis = "\u2026";

// The next character of `text` from `at`, which it moves past it.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
    // The caller must make sure that `at` is below the size. At least one byte is taken on every
    // call, so the loop in `of` ends.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    int more = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < more; ++i) {
        // The byte that breaks a sequence is not consumed and gets read as a lead byte next: E2 41
        // gives U+FFFD, then "A".
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    // `least` refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
    // U+10FFFF are no characters either.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    return c;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isLineBreak(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Characters that would reach past the text they stand in: controls, and the explicit
// direction formatting that holds until its closing character.
bool isLeftOut(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string NoticeText::of(std::string_view text) {
    std::string out;
    std::size_t characters = 0;
    std::size_t at = 0;
    std::size_t fitsEllipsis = 0;  // the length of `out` at kLongest - 1 characters
    while (at < text.size()) {
        char32_t c = nextCharacter(text, at);
        if (isLineBreak(c))
            c = ' ';
        else if (isLeftOut(c))
            continue;
        if (characters == kLongest - 1)
            fitsEllipsis = out.size();
        // Reached only when a character beyond the limit would be kept. Text of exactly 200
        // characters stays whole; the 201st cuts `out` back to 199 and the ellipsis makes 200.
        // Cutting at the remembered size never splits a character.
        if (characters == kLongest) {
            out.resize(fitsEllipsis);
            out += kEllipsis;
            return out;
        }
        append(out, c);
        ++characters;
    }
    return out;
}

}  // namespace lumo

/*
 * Builds the request bodies as text, with no input or output of its own. Each form starts from
 * kFixedPairs and grows through appendPair, which percent-encodes the value and leaves the key
 * alone. historyString and songMarkLetter give raw text that gets that same encoding when a form
 * takes it in, so callers must not encode it first.
 */
#include "service/FormText.hpp"

#include "foundation/TextForm.hpp"

namespace lumo {

namespace {

constexpr std::string_view kFixedPairs = "app_name=radio_desktop_win&version=100";

bool isUnreserved(unsigned char c) {
    // Spelled out as ranges because isalnum depends on the locale and might let bytes above 127
    // through.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Encoded in place, with no text of its own: a value may be a password.
void appendEncoded(std::string& form, std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            form += ch;
        } else {
            form += '%';
            // The high half of the byte picks the first digit and the low half the second: 0xE6
            // gives 14 and 6, so "%E6". With a signed char the index could be negative.
            form += kHex[c >> 4];
            form += kHex[c & 0x0F];
        }
    }
}

void appendPair(std::string& form, std::string_view key, std::string_view value) {
    // The separator comes first, so the form must already hold a pair; starting from kFixedPairs
    // sees to that.
    form += '&';
    form += key;
    form += '=';
    appendEncoded(form, value);
}

void appendLoginValues(std::string& form, const LoginValues& login) {
    appendPair(form, "user_id", textForm(login.user_id));
    appendPair(form, "expire", textForm(login.expire));
    appendPair(form, "token", textForm(login.token));
}

}  // namespace

std::string formEncode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    appendEncoded(out, value);
    return out;
}

std::string songListForm(const std::optional<LoginValues>& login, const MaybeValue& channelId,
                         std::string_view historyString) {
    std::string form(kFixedPairs);
    if (login)
        appendLoginValues(form, *login);
    appendPair(form, "channel", textForm(channelId));
    appendPair(form, "type", "n");
    appendPair(form, "h", historyString);
    return form;
}

std::string songReportForm(const LoginValues& login, const MaybeValue& sid,
                           std::string_view historyString, std::string_view markLetter,
                           const MaybeValue& channelId) {
    std::string form(kFixedPairs);
    appendLoginValues(form, login);
    appendPair(form, "sid", textForm(sid));
    appendPair(form, "h", historyString);
    appendPair(form, "type", markLetter);
    appendPair(form, "channel", textForm(channelId));
    return form;
}

std::string loginForm(std::string_view userName, std::string_view password) {
    // Room for the longest encoding from the start: a form that grew would leave what it
    // held of the password in memory freed for reuse.
    constexpr std::size_t kKeys = sizeof "&email=&password=" - 1;
    std::string form;
    // A byte takes at most three characters, so a name of 10 bytes and a password of 8 need no
    // more than 38 + 17 + 54 = 109.
    form.reserve(kFixedPairs.size() + kKeys + 3 * (userName.size() + password.size()));
    form += kFixedPairs;
    appendPair(form, "email", userName);
    appendPair(form, "password", password);
    return form;
}

std::string songMarkLetter(int32_t songMark) {
    switch (songMark) {
        case SongMarkRated:
            return "r";
        case SongMarkUnrated:
            return "u";
        case SongMarkBanned:
            return "b";
        case SongMarkSkipped:
            return "s";
        default:
            return {};
    }
}

std::string historyString(const std::vector<PlayHistoryItemPtr>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        const SongPtr song = entry->song();
        text += '|';
        // An entry without a song still gets its place, with an empty sid: marked as skipped it
        // gives "|:s".
        text += song ? textForm(song->sid()) : std::string();
        text += ':';
        text += songMarkLetter(entry->songmark());
    }
    return text;
}

}  // namespace lumo

#include "service/FormText.hpp"

#include "foundation/TextForm.hpp"

namespace lumo {

namespace {

constexpr std::string_view kFixedPairs = "app_name=radio_desktop_win&version=100";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendPair(std::string& form, std::string_view key, std::string_view value) {
    form += '&';
    form += key;
    form += '=';
    form += formEncode(value);
}

void appendLoginValues(std::string& form, const LoginValues& login) {
    appendPair(form, "user_id", textForm(login.user_id));
    appendPair(form, "expire", textForm(login.expire));
    appendPair(form, "token", textForm(login.token));
}

}  // namespace

std::string formEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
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
    std::string form(kFixedPairs);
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
        text += song ? textForm(song->sid()) : std::string();
        text += ':';
        text += songMarkLetter(entry->songmark());
    }
    return text;
}

}  // namespace lumo

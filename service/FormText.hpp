#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/CPlayHistoryItem.hpp"
#include "model/Value.hpp"

namespace lumo {

// The pure half of the protocol: the form texts of the requests, built from plain values.
// Every value goes in percent-encoded as application/x-www-form-urlencoded wants it, so the
// service's form parser reads back exactly the text that was given; keys and the fixed
// pairs go in as they stand.

// UTF-8 bytes outside A-Z a-z 0-9 "-" "." "_" "~" become "%XX" (uppercase hex).
std::string formEncode(std::string_view value);

// The values a logged-in client sends with every song list request and song report.
struct LoginValues {
    MaybeValue user_id;
    MaybeValue expire;
    MaybeValue token;
};

// Present only while logged in.
std::string songListForm(const std::optional<LoginValues>& login, const MaybeValue& channelId,
                         std::string_view historyString);
// The form of a song report sent while logged in; a logged-out report has an empty form.
std::string songReportForm(const LoginValues& login, const MaybeValue& sid,
                           std::string_view historyString, std::string_view markLetter,
                           const MaybeValue& channelId);
std::string loginForm(std::string_view userName, std::string_view password);

// "r", "u", "b" or "s" for the marks 0 to 3; the empty string for any other mark.
std::string songMarkLetter(int32_t songMark);

// "|sid:letter" for each entry, oldest first; the empty string for no entries.
std::string historyString(const std::vector<PlayHistoryItemPtr>& entries);

}  // namespace lumo

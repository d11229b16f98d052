#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "model/Value.hpp"

namespace lumo {

// The pure half of the protocol that reads answers. Nothing here throws on a strange
// answer: whatever shape the service sends, a reader gets what a missing key gives.

using Answer = std::optional<nlohmann::json>;

// Deepest nesting of lists and objects an answer may have.
inline constexpr int kMaxAnswerDepth = 64;

// The reply body decoded as JSON whose top level is an object or a list; absent for no
// reply, an empty body, bytes that are not JSON, a bare string, number or literal, and
// values nested deeper than kMaxAnswerDepth (refused as soon as the parse gets there).
// One bad value does not sink the answer: bytes inside a string that are not UTF-8 become
// U+FFFD, and a number beyond double's range becomes null.
Answer decodeAnswer(const std::optional<std::string>& body);

// The answer's value under `key`, exactly as decoded (a JSON null stays null); absent when
// there is no answer, its top level is not an object, or the key is missing.
MaybeValue answerValue(const Answer& answer, std::string_view key);

// The answer's "r" is the number 0. The string "0", a missing "r" or no answer all fail.
bool passesSuccessTest(const Answer& answer);

// One record per object element of the answer's "channels" list, in order. Elements that
// are not objects carry no channel and are left out; a missing or non-list "channels"
// gives an empty list.
std::vector<ChannelPtr> channelsFromAnswer(const Answer& answer);
// The same for the answer's "song" list. The success test is the caller's business.
std::vector<SongPtr> songsFromAnswer(const Answer& answer);

// Fill one record from one JSON object, each field from the key of its own name.
ChannelPtr channelFromObject(const nlohmann::json& object);
SongPtr songFromObject(const nlohmann::json& object);

}  // namespace lumo

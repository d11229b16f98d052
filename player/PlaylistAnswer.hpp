#pragma once

#include <optional>
#include <vector>

#include "model/CSong.hpp"
#include "service/AnswerKind.hpp"

namespace lumo {

// What one ask for a channel's playlist came to. Each outcome is handled on its own: an
// empty channel and a refusal are answers, and only no answer is a network that is down.
enum class PlaylistOutcome {
    songs,         // the service sent songs
    empty,         // the service answered with no songs at all
    refused,       // the service answered and refused
    loginRefused,  // the service refused the login values the request carried
    noAnswer,      // no answer came
};

struct PlaylistAnswer {
    PlaylistOutcome outcome = PlaylistOutcome::noAnswer;
    std::vector<SongPtr> songs;  // only with PlaylistOutcome::songs

    // From what the service client's FetchSongs returned and how it told the answer.
    static PlaylistAnswer of(std::optional<std::vector<SongPtr>> songs, AnswerKind kind) {
        if (songs)
            return songs->empty() ? PlaylistAnswer{PlaylistOutcome::empty, {}}
                                  : PlaylistAnswer{PlaylistOutcome::songs, std::move(*songs)};
        switch (kind) {
            case AnswerKind::loginRefused:
                return {PlaylistOutcome::loginRefused, {}};
            case AnswerKind::refused:
            case AnswerKind::accepted:
                return {PlaylistOutcome::refused, {}};
            case AnswerKind::none:
                break;
        }
        return {PlaylistOutcome::noAnswer, {}};
    }
};

}  // namespace lumo

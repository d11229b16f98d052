/*
 * Maps the outcome of a request to one of the fixed texts for the window.
 */
#include "app/RadioNotices.hpp"

namespace lumo {

const char* RadioNotices::whyNothingPlays(PlaylistOutcome cause, bool redHeartChannel) {
    switch (cause) {
        case PlaylistOutcome::songs:
        case PlaylistOutcome::empty:
            return redHeartChannel ? kNoLikedSongs : kEmptyChannel;
        case PlaylistOutcome::refused:
        case PlaylistOutcome::loginRefused:
            return kRefused;
        // Leaves the switch for the final return, which also serves a value that is none of the
        // listed ones.
        case PlaylistOutcome::noAnswer:
            break;
    }
    return kUnreachable;
}

const char* RadioNotices::whyTheLikeFailed(AnswerKind kind) {
    return kind == AnswerKind::none ? kUnreachable : kRefused;
}

std::string RadioNotices::loginLost(const std::string& channelName) {
    return kLoginLostPrefix + channelName;
}

}  // namespace lumo

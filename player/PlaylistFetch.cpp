/*
 * Turns what FetchSongs returned, together with the client's lastAnswerKind, into one
 * PlaylistAnswer; the kind belongs to the client's latest request, so it is read before anything
 * else is asked.
 */
#include "player/PlaylistFetch.hpp"

#include "player/RedHeartChannel.hpp"

namespace lumo {

PlaylistAnswer PlaylistFetch::operator()(const ChannelPtr& channel) {
    PlaylistAnswer answer = ask(channel);
    if (answer.outcome == PlaylistOutcome::loginRefused) {
        // Has to run before the second ask, which is to go out without the login. If that ask is
        // refused for its login too, the outcome is kept but not reported again.
        loginRefused_();
        if (!isRedHeartChannel(channel))
            answer = ask(channel);
    }
    last_ = answer.outcome;
    if (answer.outcome == PlaylistOutcome::songs && songsCame_)
        songsCame_(answer.songs);
    return answer;
}

PlaylistAnswer PlaylistFetch::take(std::optional<std::vector<SongPtr>> songs) {
    PlaylistAnswer answer = PlaylistAnswer::of(std::move(songs), client_.lastAnswerKind());
    if (answer.outcome == PlaylistOutcome::loginRefused)
        loginRefused_();
    last_ = answer.outcome;
    if (answer.outcome == PlaylistOutcome::songs && songsCame_)
        songsCame_(answer.songs);
    return answer;
}

PlaylistAnswer PlaylistFetch::ask(const ChannelPtr& channel) {
    std::optional<std::vector<SongPtr>> songs = client_.FetchSongs(channel);
    return PlaylistAnswer::of(std::move(songs), client_.lastAnswerKind());
}

}  // namespace lumo

#pragma once

#include <string>

#include "player/PlaylistAnswer.hpp"
#include "service/AnswerKind.hpp"

namespace lumo {

// What the window says when the radio has nothing to play, or a change the user asked for
// did not come through: the cause, as the service gave it. No answer is a network that
// is down; a refusal or an empty channel is the service's own answer, and said as such.
// Each fits the band over the cover, which holds fewer than ten of its glyphs.
class RadioNotices {
  public:
    static constexpr const char* kUnreachable = "无法连接电台服务";
    static constexpr const char* kRefused = "电台服务拒绝了请求";
    static constexpr const char* kNoLikedSongs = "还没有红心歌曲";
    static constexpr const char* kEmptyChannel = "频道暂时没有歌曲";
    static constexpr const char* kLoginLostPrefix = "未登录：";

    // Why no song plays, the playlist of the channel that should play having come to `cause`.
    static const char* whyNothingPlays(PlaylistOutcome cause, bool redHeartChannel);
    // Why a channel change left the channel that plays, for the band.
    static const char* whyTheChannelStays(PlaylistOutcome outcome, bool redHeartChannel) {
        return whyNothingPlays(outcome, redHeartChannel);
    }
    // Why a like or its taking back did not come through, for the band.
    static const char* whyTheLikeFailed(AnswerKind kind);
    // The band when the login ended on the red-heart channel and the radio went on with
    // the channel of that name.
    static std::string loginLost(const std::string& channelName);
    // The band while the playlist of the channel of that name is asked for.
    static std::string changingTo(const std::string& channelName) {
        return "切换到：" + channelName;
    }
    // The band after a like that a login carried out: the song it went to.
    static std::string liked(const std::string& title) { return "已喜欢《" + title + "》"; }
};

}  // namespace lumo

/*
 * Checks the song, user, history and channel records as plain holders: a new one is empty, a
 * song's value keeps the JSON kind it was set with, and a history entry refers to its song instead
 * of copying it. Because a value may be held as a number or as text, isLiked and lengthSeconds are
 * checked against one shared table with both forms.
 */
#include <gtest/gtest.h>

#include <optional>

#include "model/CChannel.hpp"
#include "model/CPlayHistoryItem.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"
#include "model/SongValues.hpp"

namespace {

using namespace lumo;

TEST(Records, NewRecordsAreEmpty) {
    CSong s;
    for (const auto& v : {s.album(), s.picture(), s.ssid(), s.artist(), s.url(), s.company(),
                          s.title(), s.rating_avg(), s.length(), s.subtype(), s.public_time(),
                          s.sid(), s.aid(), s.kbps(), s.albumtitle(), s.like()})
        EXPECT_FALSE(v.has_value());
    CUserInfo u;
    EXPECT_FALSE(u.islogin());
    EXPECT_FALSE(u.user_id() || u.err() || u.token() || u.expire() || u.r() || u.user_name() ||
                 u.email());
    CPlayHistoryItem h;
    EXPECT_EQ(h.song(), nullptr);
    EXPECT_EQ(h.songmark(), 0);
    CChannel c;
    EXPECT_FALSE(c.name() || c.seq_id() || c.addr_en() || c.channel_id() || c.name_en());
}

TEST(Records, ValuesKeepTheirKind) {
    CSong s;
    s.setLength(Value(215));
    EXPECT_TRUE(s.length()->is_number());
    s.setLength(Value("215"));
    EXPECT_TRUE(s.length()->is_string());
    s.setLike(Value("1"));
    EXPECT_TRUE(s.like()->is_string());
}

// `like` is read as `length` is: the number and its text alike.
TEST(Records, LikeAndLengthReadAsWholeNumbers) {
    struct Case {
        MaybeValue value;
        bool liked;
        std::optional<int32_t> seconds;
    };
    // A value must read as 1 to be liked, so 2 is not. For seconds, 0 is a valid length, but a
    // negative number or text without digits gives nullopt, and 180.9 is cut to 180.
    const Case cases[] = {
        {Value(1), true, 1},
        {Value("1"), true, 1},
        {Value(1.0), true, 1},
        {Value(" 1"), true, 1},
        {Value(0), false, 0},
        {Value("0"), false, 0},
        {Value(2), false, 2},
        {Value("215"), false, 215},
        {Value(215), false, 215},
        {Value(180.9), false, 180},
        {Value("abc"), false, std::nullopt},
        {Value(""), false, std::nullopt},
        {Value(-30), false, std::nullopt},
        {Value("-30"), false, std::nullopt},
        {Value(nullptr), false, std::nullopt},
        {Value::array({1}), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both checks share one loop, so the trace names the failing value; an absent one has
        // nothing to dump.
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        EXPECT_EQ(isLiked(c.value), c.liked);
        EXPECT_EQ(lengthSeconds(c.value), c.seconds);
    }
}

TEST(Records, HistoryEntrySharesTheSongRecord) {
    auto song = std::make_shared<CSong>();
    song->setLike(Value(1));
    CPlayHistoryItem item;
    item.setSong(song);
    // Changed after setSong, so the entry shows 0 only if it holds the same record; a copy would
    // still show 1.
    song->setLike(Value(0));
    EXPECT_EQ(item.song(), song);
    EXPECT_EQ(*item.song()->like(), Value(0));
}

}  // namespace

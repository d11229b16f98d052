#include <gtest/gtest.h>

#include "model/CChannel.hpp"
#include "model/CPlayHistoryItem.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"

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
    EXPECT_FALSE(isNumberOne(s.like())) << "the string \"1\" is not a like";
    s.setLike(Value(1));
    EXPECT_TRUE(isNumberOne(s.like()));
    s.setLike(Value(1.0));
    EXPECT_TRUE(isNumberOne(s.like()));
    s.setLike(std::nullopt);
    EXPECT_FALSE(isNumberOne(s.like()));
}

TEST(Records, HistoryEntrySharesTheSongRecord) {
    auto song = std::make_shared<CSong>();
    song->setLike(Value(1));
    CPlayHistoryItem item;
    item.setSong(song);
    song->setLike(Value(0));
    EXPECT_EQ(item.song(), song);
    EXPECT_EQ(*item.song()->like(), Value(0));
}

}  // namespace

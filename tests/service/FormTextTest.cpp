/*
 * Checks the text that the form builders produce by comparing whole strings, so pair order and
 * fixed pairs count as much as the escaping. The first test pins formEncode alone; the form tests
 * then show the same escaping inside complete request bodies. The last test covers the history
 * string, whose "|sid:letter" entries have the shape of the h value in the song forms.
 */
#include <gtest/gtest.h>

#include "service/FormText.hpp"

namespace {

using namespace lumo;

TEST(ServiceForm, EncodesEveryByteOutsideTheUnreservedSet) {
    struct Case {
        std::string value;
        std::string encoded;
    };
    // The explicit length 3 keeps the leading NUL: built from the bare literal, the string would
    // be empty and the row would test nothing.
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"+&=%", "%2B%26%3D%25"},
        {"a b", "a%20b"},
        {"|1001:s|1002:b", "%7C1001%3As%7C1002%3Ab"},
        {"ann+fm&x@example.com", "ann%2Bfm%26x%40example.com"},
        {"密码", "%E5%AF%86%E7%A0%81"},
        {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
        {"/?#[]!*'()\"\\", "%2F%3F%23%5B%5D%21%2A%27%28%29%22%5C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formEncode(c.value), c.encoded) << c.value;
}

TEST(ServiceForm, ValuesAreEncodedKeysAndFixedPairsAreNot) {
    // Numbers and strings both serve as values here. The token's "+=" must become "%2B%3D", or it
    // would read as form syntax.
    const LoginValues login{Value("4 2"), Value(1700000000), Value("t/k+=")};
    EXPECT_EQ(songListForm(std::nullopt, Value("-3"), ""),
              "app_name=radio_desktop_win&version=100&channel=-3&type=n&h=");
    EXPECT_EQ(songListForm(login, Value(1), "|7:s"),
              "app_name=radio_desktop_win&version=100&user_id=4%202&expire=1700000000"
              "&token=t%2Fk%2B%3D&channel=1&type=n&h=%7C7%3As");
    EXPECT_EQ(songReportForm(login, Value(2001), "", "u", Value("a&h=x")),
              "app_name=radio_desktop_win&version=100&user_id=4%202&expire=1700000000"
              "&token=t%2Fk%2B%3D&sid=2001&h=&type=u&channel=a%26h%3Dx");
    EXPECT_EQ(loginForm("a+b&c", "+&=% 密码"),
              "app_name=radio_desktop_win&version=100&email=a%2Bb%26c"
              "&password=%2B%26%3D%25%20%E5%AF%86%E7%A0%81");
}

TEST(ServiceForm, AbsentValuesGoInAsEmptyText) {
    // An empty LoginValues still writes its three keys, whereas std::nullopt above leaves them
    // out.
    EXPECT_EQ(songListForm(LoginValues{}, std::nullopt, ""),
              "app_name=radio_desktop_win&version=100&user_id=&expire=&token=&channel=&type=n&h=");
}

TEST(ServiceForm, SongMarkLettersAndHistoryString) {
    EXPECT_EQ(songMarkLetter(0), "r");
    EXPECT_EQ(songMarkLetter(1), "u");
    EXPECT_EQ(songMarkLetter(2), "b");
    EXPECT_EQ(songMarkLetter(3), "s");
    EXPECT_EQ(songMarkLetter(4), "");
    EXPECT_EQ(songMarkLetter(-1), "");

    auto entry = [](MaybeValue sid, int32_t mark, bool withSong = true) {
        auto item = std::make_shared<CPlayHistoryItem>();
        if (withSong) {
            auto song = std::make_shared<CSong>();
            song->setSid(std::move(sid));
            item->setSong(song);
        }
        item->setSongmark(mark);
        return item;
    };
    EXPECT_EQ(historyString({}), "");
    EXPECT_EQ(historyString({entry(Value(1001), 3), entry(Value("1002"), 2)}), "|1001:s|1002:b");
    // An entry without a song keeps its place and mark, with nothing before the colon.
    EXPECT_EQ(historyString({entry(std::nullopt, 3, false), entry(Value(-5), 0)}), "|:s|-5:r");
}

}  // namespace

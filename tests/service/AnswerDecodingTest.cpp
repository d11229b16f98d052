/*
 * Checks how the text of a service reply becomes an Answer and how the readers then treat it. A
 * body goes through decodeAnswer, which yields an empty optional unless the text is a JSON object
 * or list, and that optional goes on unopened to answerValue, passesSuccessTest, kindOfAnswer and
 * the song and channel readers, so a reply that failed to decode reaches them as an empty input.
 * The expiry tests at the end skip decoding and hand JSON values straight to expirySeconds and
 * loginExpiry. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <limits>

#include "model/SongValues.hpp"
#include "service/AnswerDecoding.hpp"
#include "service/AnswerKind.hpp"
#include "service/LoginExpiry.hpp"

namespace {

using namespace lumo;

// The parameter is a plain string, so a body is present by type; the case of no reply at all has
// to call decodeAnswer with std::nullopt itself.
Answer decode(const std::string& body) {
    return decodeAnswer(body);
}

TEST(ServiceAnswers, OnlyAnObjectOrAListIsAnAnswer) {
    EXPECT_FALSE(decodeAnswer(std::nullopt));
    // Being valid JSON is not enough: 42, "text", null and true all parse, but none is an object
    // or a list. The stray \xc3 fails here because it stands outside a string; inside one it would
    // be replaced, as a later test shows.
    const char* absent[] = {
        "",     "   ",  "<html>oops</html>", "{\"r\":0",   "{\"r\":0} x", "42", "\"text\"",
        "null", "true", "{'r':0}",           "\xff\xfe{}", "{\"a\":\xc3}"};
    for (const char* body : absent)
        EXPECT_FALSE(decode(body)) << body;

    // Space around the value is allowed, unlike the stray x after the object in the list above.
    const Answer object = decode(" {\"r\":0} \n");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->is_object());
    const Answer list = decode("[{\"r\":0}]");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->is_array());
}

TEST(ServiceAnswers, DeeplyNestedValuesAreNoAnswer) {
    // The brackets begin inside the outer object, the song list and the song, so the text is
    // levels + 3 deep. nested(kMaxAnswerDepth) is thus three past the constant, and
    // nested(kMaxAnswerDepth - 4) one short of it.
    auto nested = [](std::size_t levels) {
        return R"({"r":0,"song":[{"sid":1,"title":)" + std::string(levels, '[') +
               std::string(levels, ']') + "}]}";
    };
    // Copying such a value into a record would overflow the stack.
    for (const std::string& body :
         {nested(200000), std::string(200000, '[') + std::string(200000, ']'),
          nested(kMaxAnswerDepth)}) {
        EXPECT_FALSE(decode(body));
        EXPECT_TRUE(songsFromAnswer(decode(body)).empty());
    }
    const auto songs = songsFromAnswer(decode(nested(kMaxAnswerDepth - 4)));
    ASSERT_EQ(songs.size(), 1u);
    // The title arrives as a list and is kept as one: the reader stores what was sent and does not
    // insist on text.
    EXPECT_TRUE(songs[0]->title()->is_array());
}

TEST(ServiceAnswers, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string sent;
        std::string decoded;
    };
    // The number of replacements matters. Bytes that could still have become a character, such as
    // \xe6\x97, give one for the whole piece. \xed\xa0 can start no character, so each of the
    // three bytes in that row gets its own.
    const Case cases[] = {
        {"\xc3", fffd},  // cut short by the closing quote
        {"a\xff"
         "b",
         "a" + fffd + "b"},                               // never a UTF-8 byte
        {"\xc0\xaf", fffd + fffd},                        // an overlong "/"
        {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xe6\x97", fffd},  // the start of a character, then the quote
        {"\xe6\x97\xa5\xf0\x9f\x8e\xb5 \\\"\xff", "日🎵 \"" + fffd},
        {"晚风", "晚风"},
    };
    for (const Case& c : cases) {
        // The "r" after the title shows that the repair stopped at the closing quote. Had \xc3 or
        // \xe6\x97 swallowed it as a continuation byte, the rest of the object would be lost and
        // the success test would fail.
        const Answer answer = decode("{\"title\":\"" + c.sent + "\",\"r\":0}");
        ASSERT_TRUE(answer) << c.sent;
        EXPECT_EQ(answerValue(answer, "title"), Value(c.decoded)) << c.sent;
        EXPECT_TRUE(passesSuccessTest(answer));
    }
}

TEST(ServiceAnswers, NumbersBeyondADoubleBecomeNull) {
    // Too large for a double gives null, while too small merely rounds to 0. "text" and "escaped"
    // hold the same characters inside strings and must stay untouched; in "escaped" a \" comes
    // first, so taking it for the end of the string would wrongly expose the 1e400 after it.
    const Answer answer =
        decode(R"({"big":1e400,"small":-1E+400,"tiny":1e-400,"long":)" + std::string(400, '9') +
               R"(,"fine":1.5e308,"text":"1e400","escaped":"a\"1e400","list":[2e999,7]})");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answerValue(answer, "big")->is_null());
    EXPECT_TRUE(answerValue(answer, "small")->is_null());
    EXPECT_TRUE(answerValue(answer, "long")->is_null());
    EXPECT_EQ(answerValue(answer, "tiny"), Value(0.0));
    EXPECT_EQ(answerValue(answer, "fine"), Value(1.5e308));
    EXPECT_EQ(answerValue(answer, "text"), Value("1e400"));
    EXPECT_EQ(answerValue(answer, "escaped"), Value("a\"1e400"));
    EXPECT_EQ(answerValue(answer, "list"), nlohmann::json::parse("[null,7]"));
    // Numbers that are not well formed still make the answer fail.
    for (const char* body : {R"({"a":1e})", R"({"a":--1})", R"({"a":01})", R"({"a":1.})"})
        EXPECT_FALSE(decode(body)) << body;
}

TEST(ServiceAnswers, OneBadValueLeavesTheRestOfThePlaylist) {
    const auto songs = songsFromAnswer(
        decode("{\"r\":0,\"song\":[{\"sid\":1,\"title\":\"A\xff\"},"
               "{\"sid\":2,\"title\":\"B\",\"length\":1e400},{\"sid\":3,\"title\":\"C\"}]}"));
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0]->title(), Value("A\xEF\xBF\xBD"));
    EXPECT_EQ(songs[1]->title(), Value("B"));
    // The length is there but null, which differs from a key that was not sent; the assertion also
    // keeps the next line from dereferencing an empty optional.
    ASSERT_TRUE(songs[1]->length());
    EXPECT_TRUE(songs[1]->length()->is_null());
    EXPECT_EQ(songs[2]->sid(), Value(3));
}

TEST(ServiceAnswers, SuccessIsTheNumberZeroUnderR) {
    struct Case {
        const char* body;
        bool success;
    };
    // The test looks at type as well as value: "0", false and null are not the number 0, and [0]
    // is not unwrapped. The key is matched by case, and an object inside a list does not count as
    // the answer.
    const Case cases[] = {
        {"{\"r\":0}", true},
        {"{\"r\":0,\"err\":\"ok\"}", true},
        {"{\"r\":\"0\"}", false},
        {"{\"r\":1}", false},
        {"{\"r\":-1}", false},
        {"{\"r\":null}", false},
        {"{\"r\":false}", false},
        {"{\"r\":[0]}", false},
        {"{}", false},
        {"[{\"r\":0}]", false},
        {"{\"R\":0}", false},
        {"not json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passesSuccessTest(decode(c.body)), c.success) << c.body;
    EXPECT_FALSE(passesSuccessTest(std::nullopt));
}

TEST(ServiceAnswers, AnswerValueIsExactlyWhatWasDecoded) {
    const Answer answer = decode(R"({"s":"1","n":1,"z":null})");
    EXPECT_EQ(answerValue(answer, "s"), Value("1"));
    EXPECT_EQ(answerValue(answer, "n"), Value(1));
    // A key sent as null gives a present value that is null, while a missing key gives an empty
    // optional. Callers can tell the two apart only by checking the optional first.
    ASSERT_TRUE(answerValue(answer, "z"));
    EXPECT_TRUE(answerValue(answer, "z")->is_null());
    EXPECT_FALSE(answerValue(answer, "missing"));
    EXPECT_FALSE(answerValue(decode(R"([{"s":"1"}])"), "s"));
    EXPECT_FALSE(answerValue(std::nullopt, "s"));
}

TEST(ServiceAnswers, ChannelsAreReadInOrderWithValuesAsSent) {
    // The second channel sends its numbers as text and leaves out two keys: the text is not
    // converted, and the left-out keys read as empty optionals.
    const auto channels = channelsFromAnswer(decode(R"({"channels":[
        {"name":"华语","seq_id":0,"addr_en":"cn","channel_id":1,"name_en":"Chinese"},
        {"name":"私人","channel_id":"-3","seq_id":"7"}]})"));
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0]->name(), Value("华语"));
    EXPECT_EQ(channels[0]->seq_id(), Value(0));
    EXPECT_EQ(channels[0]->addr_en(), Value("cn"));
    EXPECT_EQ(channels[0]->channel_id(), Value(1));
    EXPECT_TRUE(channels[0]->channel_id()->is_number());
    EXPECT_EQ(channels[0]->name_en(), Value("Chinese"));
    EXPECT_EQ(channels[1]->channel_id(), Value("-3"));
    EXPECT_TRUE(channels[1]->channel_id()->is_string());
    EXPECT_EQ(channels[1]->seq_id(), Value("7"));
    EXPECT_FALSE(channels[1]->addr_en());
    EXPECT_FALSE(channels[1]->name_en());
}

TEST(ServiceAnswers, SongsFillAllSixteenFieldsAsSent) {
    // The first song carries all sixteen keys with mixed types, such as a number for length but
    // text for kbps. The second repeats length, sid and like as text, so that a conversion on the
    // way in would show.
    const auto songs = songsFromAnswer(decode(R"({"r":0,"song":[{
        "album":"/subject/1/","picture":"http://img/mpic/1.jpg","ssid":"ab12","artist":"歌手",
        "url":"http://audio/1.mp3","company":"EMI","title":"歌","rating_avg":4.5,
        "length":215,"subtype":"","public_time":"2004","sid":1234,"aid":"77",
        "kbps":"64","albumtitle":"专辑","like":1},
        {"length":"215","sid":"1235","like":"1","title":null}]})"));
    ASSERT_EQ(songs.size(), 2u);
    const CSong& a = *songs[0];
    EXPECT_EQ(a.album(), Value("/subject/1/"));
    EXPECT_EQ(a.picture(), Value("http://img/mpic/1.jpg"));
    EXPECT_EQ(a.ssid(), Value("ab12"));
    EXPECT_EQ(a.artist(), Value("歌手"));
    EXPECT_EQ(a.url(), Value("http://audio/1.mp3"));
    EXPECT_EQ(a.company(), Value("EMI"));
    EXPECT_EQ(a.title(), Value("歌"));
    EXPECT_EQ(a.rating_avg(), Value(4.5));
    EXPECT_EQ(a.length(), Value(215));
    EXPECT_EQ(a.subtype(), Value(""));
    EXPECT_EQ(a.public_time(), Value("2004"));
    EXPECT_EQ(a.sid(), Value(1234));
    EXPECT_EQ(a.aid(), Value("77"));
    EXPECT_EQ(a.kbps(), Value("64"));
    EXPECT_EQ(a.albumtitle(), Value("专辑"));
    EXPECT_EQ(a.like(), Value(1));
    EXPECT_TRUE(isLiked(a.like()));

    const CSong& b = *songs[1];
    EXPECT_TRUE(b.length()->is_string());
    EXPECT_EQ(b.sid(), Value("1235"));
    // Stored as sent, and read as a like all the same, as its length is read as a number.
    EXPECT_EQ(b.like(), Value("1"));
    EXPECT_TRUE(isLiked(b.like()));
    ASSERT_TRUE(b.title());
    EXPECT_TRUE(b.title()->is_null());
    EXPECT_FALSE(b.album());
    EXPECT_FALSE(b.url());
}

TEST(ServiceAnswers, OtherShapesGiveWhatAMissingKeyGives) {
    // Every body has a wrong or empty shape under both keys, or lacks them, so one loop covers
    // both readers. In the row of mixed entries the inner list holds an object, which is not
    // searched for: only objects directly in the list count.
    const char* empty[] = {
        R"([{"channels":[{"name":"x"}],"song":[{"title":"x"}]}])",
        R"({"channels":{"name":"x"},"song":{"title":"x"}})",
        R"({"channels":"x","song":"x"})",
        R"({"channels":null,"song":null})",
        R"({"channels":[],"song":[]})",
        R"({"channels":[1,"x",null,[],true],"song":[1,"x",null,[{"title":"x"}],false]})",
        R"({})",
    };
    for (const char* body : empty) {
        EXPECT_TRUE(channelsFromAnswer(decode(body)).empty()) << body;
        EXPECT_TRUE(songsFromAnswer(decode(body)).empty()) << body;
    }
    EXPECT_TRUE(channelsFromAnswer(std::nullopt).empty());

    // Entries that are no objects are dropped one by one, so the 7 and "x" do not cost the channel
    // between them.
    const auto channels = channelsFromAnswer(decode(R"({"channels":[7,{"name":"A"},"x"]})"));
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0]->name(), Value("A"));
}

// A refusal is told from no answer, and a refusal of the login values from any other.
TEST(ServiceAnswers, KindsOfAnswer) {
    struct Case {
        std::optional<std::string> body;
        AnswerKind withLogin;
        AnswerKind withoutLogin;
    };
    // Having "r" in an object makes it a reply of the service, so "0" as text is a refusal, while
    // an object without "r" is no answer even if its err names the token. The err counts only as
    // text, hence the plain refusal for ["not_login"], and only when the request carried a login.
    const Case cases[] = {
        {R"({"r":0})", AnswerKind::accepted, AnswerKind::accepted},
        {R"({"r":1,"err":"busy"})", AnswerKind::refused, AnswerKind::refused},
        {R"({"r":"0"})", AnswerKind::refused, AnswerKind::refused},
        {R"({"r":1,"err":"invalid_token"})", AnswerKind::loginRefused, AnswerKind::refused},
        {R"({"r":1,"err":"not_login"})", AnswerKind::loginRefused, AnswerKind::refused},
        {R"({"r":1,"err":["not_login"]})", AnswerKind::refused, AnswerKind::refused},
        {R"({"err":"invalid_token"})", AnswerKind::none, AnswerKind::none},
        {R"([{"r":0}])", AnswerKind::none, AnswerKind::none},
        {"<html>502 Bad Gateway</html>", AnswerKind::none, AnswerKind::none},
        {"", AnswerKind::none, AnswerKind::none},
        {std::nullopt, AnswerKind::none, AnswerKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.value_or("(no reply)"));
        const Answer answer = decodeAnswer(c.body);
        EXPECT_EQ(kindOfAnswer(answer, true), c.withLogin);
        EXPECT_EQ(kindOfAnswer(answer, false), c.withoutLogin);
    }
}

// At and past every limit: the clamp, the end of a nanosecond clock (2262), 64 bits signed
// and unsigned, and beyond what any integer holds. Every moment is one the clock can hold,
// and is compared with the first and last moments the clock can give.
TEST(ServiceAnswers, ALoginsExpiryStaysInsideTheClocksRange) {
    using std::chrono::seconds;
    constexpr int64_t latest = kLatestExpirySeconds;
    struct Case {
        const char* name;
        const char* expire;         // as JSON
        std::optional<int64_t> at;  // seconds since 1970
    };
    // A moment too late is pulled down to the latest one, not rejected. 9223372036 s is
    // 9223372036000000000 ns and still fits a signed 64-bit count, whereas 9300000000 s would not.
    // Values below zero name no expiry, and "+5" fails because a sign is not a digit.
    const Case cases[] = {
        {"the clamp", "4294967296", latest},
        {"a second past the clamp", "4294967297", latest},
        {"the clamp as digits", R"("4294967297")", latest},
        {"the end of a nanosecond clock", "9223372036", latest},
        {"past the clock's end", "9300000000", latest},
        {"past the clock's end as digits", R"("9300000000")", latest},
        {"the largest signed", "9223372036854775807", latest},
        {"the largest signed as digits", R"("9223372036854775807")", latest},
        {"one past the largest signed", "9223372036854775808", latest},
        {"one past the largest signed as digits", R"("9223372036854775808")", latest},
        {"the largest unsigned", "18446744073709551615", latest},
        {"one past the largest unsigned", "18446744073709551616", latest},
        {"one past the largest unsigned as digits", R"("18446744073709551616")", latest},
        {"a huge fraction", "1e300", latest},
        {"the smallest signed", "-9223372036854775808", std::nullopt},
        {"below the smallest signed", "-9223372036854775809", std::nullopt},
        {"below the smallest signed as digits", R"("-99999999999999999999")", std::nullopt},
        {"a huge negative fraction", "-1e300", std::nullopt},
        {"one second", "1", 1},
        {"a signed digit", R"("+5")", std::nullopt},
    };
    const WallClock::time_point extremes[] = {WallClock::time_point::min(), WallClock::time_point(),
                                              WallClock::now(), WallClock::time_point::max()};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.expire);
        // The parser picks the number type by size: 18446744073709551615 is still an unsigned
        // integer, but one more, or one below the smallest signed, becomes a double. Neighbouring
        // rows therefore reach expirySeconds as different types.
        const Value expire = Value::parse(c.expire);
        EXPECT_EQ(expirySeconds(expire), c.at);
        const auto expiry = loginExpiry(expire);
        ASSERT_EQ(expiry.has_value(), c.at.has_value());
        if (!expiry)
            continue;
        EXPECT_EQ(expiry->time_since_epoch(), seconds(*c.at));
        for (const WallClock::time_point now : extremes) {
            // The moment of expiry itself already counts as expired, so the comparison is >= and
            // not >.
            EXPECT_EQ(expiryHasCome(*c.at, now), now >= *expiry);
        }
    }
}

TEST(ServiceAnswers, ALoginsExpiryIsSecondsSince1970AsANumberOrItsDigits) {
    using std::chrono::seconds;
    struct Case {
        MaybeValue expire;
        std::optional<int64_t> at;  // seconds since 1970
    };
    // A fraction is cut, not rounded: 1385447423.7 gives 1385447423. Text must be digits to its
    // end, so "12 " fails. Infinity cannot come from JSON text, so it is built here, and it gives
    // no expiry where the finite 1e300 above is clamped.
    const Case cases[] = {
        {Value(1385447423), 1385447423},
        {Value("1385447423"), 1385447423},
        {Value(4102444800), 4102444800},
        {Value(1385447423.7), 1385447423},
        {Value("99999999999999999999999"), kLatestExpirySeconds},
        {Value(0), std::nullopt},
        {Value(-5), std::nullopt},
        {Value("soon"), std::nullopt},
        {Value("12 "), std::nullopt},
        {Value(""), std::nullopt},
        {Value(nullptr), std::nullopt},
        {Value(std::numeric_limits<double>::infinity()), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expire ? c.expire->dump() : "absent");
        const auto expiry = loginExpiry(c.expire);
        ASSERT_EQ(expiry.has_value(), c.at.has_value());
        if (expiry) {
            EXPECT_EQ(expiry->time_since_epoch(), seconds(*c.at));
        }
    }
}

}  // namespace

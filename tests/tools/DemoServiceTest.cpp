/*
 * Runs the demo radio service as a process of its own and checks over HTTP what it answers:
 * channels, playlists, logins, like and ban reports, audio, covers and its log. The fixture's
 * helpers build percent-encoded forms, post them and hand back parsed JSON; the login answer is
 * kept, and later playlists and reports send its values along. Song addresses from a playlist are
 * cut down to paths and fetched from the same service. A fault mode is state of the service and
 * holds until the next one is set, so tests collect the addresses they need first, switch the mode
 * on, and set "none" before they expect normal answers. Tests that need command-line options start
 * a process themselves instead of using the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "tests/support/DemoServiceProcess.hpp"

namespace lumo::test {
namespace {

using nlohmann::json;

// Looked up with contains(), so a key that is present with a null value passes; the types of a few
// of them are checked separately.
const char* const kSongKeys[] = {
    "album",  "picture", "ssid",        "artist", "url", "company", "title",      "rating_avg",
    "length", "subtype", "public_time", "sid",    "aid", "kbps",    "albumtitle", "like"};

// Works byte by byte, so a character beyond ASCII becomes several escapes: "密" is E5 AF 86 and
// gives "%E5%AF%86", while "+" gives "%2B". A space becomes "%20", never "+". The loop variable
// must be unsigned: a negative char is not allowed in isalnum and would index kHex below zero.
std::string encode(const std::string& s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A form as the client sends it: every value percent-encoded.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
    // The two fixed fields come first, so each further field can simply start with "&". Keys are
    // added unencoded and must therefore be plain names.
    std::string body = "app_name=radio_desktop_win&version=100";
    for (const auto& [key, value] : fields) {
        body += "&" + key + "=" + encode(value);
    }
    return body;
}

// The service sends some ids as numbers and some as strings; both come out as bare text, 1 and "1"
// alike as 1. dump() alone would leave the quotes on a string, and a null comes out as the word
// null.
std::string textOf(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Each test has its own service process and client, so a fault mode, a like or a ban set in one
// test does not reach the next.
class DemoServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use http without checking it.
        ASSERT_TRUE(service.start()) << service.error();
        http = service.client();
    }

    // Never ends the test by itself: without an answer it records a failure and returns null, and
    // a status other than 200 is recorded while the body is still parsed. A body that is no JSON
    // comes back as a discarded value instead of an exception. Tests that expect a bad status or a
    // broken body call http->Post directly.
    json post(const std::string& path, const std::string& body) {
        auto res = http->Post(path, body, "application/x-www-form-urlencoded");
        if (!res) {
            ADD_FAILURE() << path << ": no answer (" << httplib::to_string(res.error()) << ")";
            return json();
        }
        EXPECT_EQ(res->status, 200) << path;
        return json::parse(res->body, nullptr, false);
    }

    // The list is copied out before the temporary answer goes away. If there was no answer,
    // indexing the null value gives null again.
    json channels() { return post("/j/app/radio/channels", "")["channels"]; }

    // Sends the login values only while login is not null, so a test becomes a guest again by
    // setting login to json().
    json playlist(const std::string& channel, const std::string& history = "") {
        std::vector<std::pair<std::string, std::string>> fields;
        if (!login.is_null()) {
            fields = {{"user_id", textOf(login["user_id"])},
                      {"expire", textOf(login["expire"])},
                      {"token", textOf(login["token"])}};
        }
        fields.push_back({"channel", channel});
        fields.push_back({"type", "n"});
        // The history is a run of "|sid:type" entries, such as "|1001:s"; empty means nothing to
        // tell.
        fields.push_back({"h", history});
        return post("/j/app/radio/people", form(fields));
    }

    // The songs of one playlist, by value: a range loop over a part of a temporary dangles.
    json songsOf(const std::string& channel) { return playlist(channel)["song"]; }

    // Sends the login values in any case, so logIn() has to come first. Indexing a null login
    // would turn it into an object, and playlist() would then no longer treat the test as logged
    // out.
    json report(const std::string& type, const std::string& sid, const std::string& channel,
                const std::string& history = "") {
        return post("/j/app/radio/people", form({{"user_id", textOf(login["user_id"])},
                                                 {"expire", textOf(login["expire"])},
                                                 {"token", textOf(login["token"])},
                                                 {"sid", sid},
                                                 {"h", history},
                                                 {"type", type},
                                                 {"channel", channel}}));
    }

    // Keeps the whole answer in login, where playlist() and report() find it. The ASSERT leaves
    // only this helper, so the calling test goes on after a failed login.
    void logIn() {
        login = post("/j/app/login", form({{"email", "demo@lumo.fm"}, {"password", "lumo-demo"}}));
        ASSERT_EQ(login["r"], 0) << login.dump();
    }

    // The delay goes along with every mode, also those that have none. This goes through the
    // ordinary client, so it relies on the service still taking the switch in modes that spoil or
    // hold the API's answers.
    void setFault(const std::string& mode, int delayMs = 0) {
        auto res = http->Post("/_demo/fault",
                              form({{"mode", mode}, {"delay_ms", std::to_string(delayMs)}}),
                              "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
    }

    // Through the server's own port, which an outage does not reach; whether it took.
    bool setFaultBehindTheGate(const std::string& mode, int value) {
        // For audio_rate the value is a percentage of the song's bit rate, so 100 is as fast as it
        // plays; for the other modes it is milliseconds.
        const std::string field = mode == "audio_rate" ? "rate_percent" : "delay_ms";
        auto res = service.client(10, true)->Post(
            "/_demo/fault", form({{"mode", mode}, {field, std::to_string(value)}}),
            "application/x-www-form-urlencoded");
        // The result is returned instead of asserted because the outage test calls this from
        // inside a download's callback, which has to carry on and return a value of its own.
        return res && res->status == 200;
    }

    // The client wants a path, while the service hands out full addresses. With port 8080 the
    // origin is 21 characters long and the rest is the path. An address of another origin is
    // recorded as a failure but still cut at that length.
    std::string pathOf(const std::string& url) {
        const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
        EXPECT_EQ(url.rfind(origin, 0), 0u) << url;
        return url.substr(origin.size());
    }

    // Members go in reverse order of declaration, so the client is destroyed before the service it
    // talks to.
    DemoServiceProcess service;
    std::unique_ptr<httplib::Client> http;
    json login;  // The login answer, null while logged out.
};

TEST_F(DemoServiceTest, ChannelsMixNumbersAndStrings) {
    const json list = channels();
    ASSERT_TRUE(list.is_array());
    EXPECT_GE(list.size(), 4u);
    EXPECT_LE(list.size(), 6u);
    // Both must be true in the end: the list has to hold at least one id of each JSON type, which
    // is what textOf() is there for.
    bool number = false, string = false;
    for (const json& c : list) {
        number = number || c["channel_id"].is_number();
        string = string || c["channel_id"].is_string();
        // The channel of liked songs is left out of the list, although a logged-in playlist("-3")
        // is answered.
        EXPECT_NE(textOf(c["channel_id"]), "-3");
        // A Chinese name is UTF-8 beyond ASCII; the English one is plain.
        const std::string name = c["name"].get<std::string>();
        // The cast matters where char is signed: a byte such as 0xE5 would be negative there and
        // never reach 0x80.
        EXPECT_TRUE(std::any_of(name.begin(), name.end(),
                                [](char ch) { return (unsigned char)ch >= 0x80; }));
        EXPECT_FALSE(c["name_en"].get<std::string>().empty());
        EXPECT_TRUE(c.contains("seq_id") && c.contains("addr_en"));
    }
    EXPECT_TRUE(number && string);
}

TEST_F(DemoServiceTest, EveryChannelPlaysSongsWithEveryKeyAndRealStreams) {
    for (const json& c : channels()) {
        const std::string channel = textOf(c["channel_id"]);
        const json answer = playlist(channel);
        ASSERT_TRUE(answer["r"].is_number() && answer["r"] == 0) << answer.dump();
        const json& songs = answer["song"];
        ASSERT_GE(songs.size(), 3u) << channel;
        for (const json& song : songs) {
            for (const char* key : kSongKeys) {
                EXPECT_TRUE(song.contains(key)) << key;
            }
            // The types are mixed on purpose in what is expected: length and like are numbers,
            // while sid and kbps are strings even though they may look like numbers.
            EXPECT_TRUE(song["length"].is_number_integer());
            EXPECT_TRUE(song["sid"].is_string());
            EXPECT_TRUE(song["like"].is_number());
            EXPECT_TRUE(song["kbps"].is_string());
            // The large cover's address is made below by replacing this part, and replace() would
            // throw if it were not found.
            EXPECT_NE(song["picture"].get<std::string>().find("mpic"), std::string::npos);
        }
        // Each song's stream answers a range, starts with an MP3 frame, and its length in
        // the answer matches the size of the constant-bitrate file.
        const json& song = songs[0];
        // Both ends of a range count, so 0-1023 is 1024 bytes, and a partial answer has status
        // 206.
        auto audio = http->Get(pathOf(song["url"]), {{"Range", "bytes=0-1023"}});
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->status, 206);
        EXPECT_EQ(audio->get_header_value("Content-Type"), "audio/mpeg");
        ASSERT_EQ(audio->body.size(), 1024u);
        EXPECT_EQ((unsigned char)audio->body[0], 0xFF);
        // An MP3 frame starts with eleven set bits: all of the first byte and the top three of the
        // second. The mask leaves out the bits that vary with version and layer.
        EXPECT_EQ((unsigned char)audio->body[1] & 0xE0, 0xE0);
        const std::string range = audio->get_header_value("Content-Range");
        // The total stands after the slash: "bytes 0-1023/80000" gives 80000.
        const double total = std::stod(range.substr(range.find('/') + 1));
        // Size times 8 over 128000 bits a second is the playing time. The length is in whole
        // seconds, so the half second and the 0.6 accept times from 0.1 s below it to 1.1 s above:
        // 80000 bytes are 5.0 s, which fits a length of 5 (5.0 against 5.5).
        EXPECT_NEAR(total * 8 / 128000, song["length"].get<double>() + 0.5, 0.6) << range;

        // The same cover exists in two sizes whose addresses differ only in this part; both must
        // be there.
        std::string large = song["picture"];
        large.replace(large.find("mpic"), 4, "lpic");
        for (const std::string& cover : {song["picture"].get<std::string>(), large}) {
            auto image = http->Get(pathOf(cover));
            ASSERT_TRUE(image);
            EXPECT_EQ(image->status, 200);
            ASSERT_GT(image->body.size(), 2u);
            // FF D8 are the two bytes every JPEG file starts with.
            EXPECT_EQ(image->body.substr(0, 2), "\xFF\xD8") << cover;
        }
    }
}

TEST_F(DemoServiceTest, RefillsBringNewSongs) {
    // Compared as sets, so the same songs in another order do not count as new. Some overlap is
    // allowed; one different song is enough.
    std::set<std::string> first, second;
    for (const json& s : songsOf("1")) {
        first.insert(s["sid"]);
    }
    for (const json& s : songsOf("1")) {
        second.insert(s["sid"]);
    }
    EXPECT_NE(first, second);
}

TEST_F(DemoServiceTest, UnknownChannelFails) {
    // A refusal is still HTTP 200, which post() checks; only "r" and "err" in the body tell it
    // from a success.
    const json answer = playlist("424242");
    EXPECT_EQ(answer["r"], 1);
    EXPECT_TRUE(answer["err"].is_string());
}

TEST_F(DemoServiceTest, LoginAcceptsOnlyTheDemoAccount) {
    logIn();
    // "err" has to be there on a successful login too.
    for (const char* key : {"user_id", "token", "expire", "user_name", "email", "err"}) {
        EXPECT_TRUE(login.contains(key)) << key;
    }
    EXPECT_EQ(login["email"], "demo@lumo.fm");
    struct Case {
        const char* email;
        const char* password;
    };
    // One wrong part at a time, then nothing at all. The password with a space at its end shows
    // that values are compared without trimming.
    for (const Case& c : {Case{"demo@lumo.fm", "wrong"}, Case{"demo@lumo.fm", "lumo-demo "},
                          Case{"someone@lumo.fm", "lumo-demo"}, Case{"", ""}}) {
        const json answer =
            post("/j/app/login", form({{"email", c.email}, {"password", c.password}}));
        EXPECT_EQ(answer["r"], 1) << c.email << " / " << c.password;
        EXPECT_TRUE(answer["err"].is_string());
    }
    // Every login gets a token of its own.
    const json again =
        post("/j/app/login", form({{"email", "demo@lumo.fm"}, {"password", "lumo-demo"}}));
    EXPECT_NE(again["token"], login["token"]);
}

TEST_F(DemoServiceTest, FormsAreDecodedAsStandardFormsWhateverTheirContentType) {
    // An account whose password needs every rule of form decoding: "+", "&", "=", "%" and
    // letters beyond ASCII.
    char pattern[] = "/tmp/lumo-demo-account-XXXXXX";
    // mkstemp puts the real name in place of the X's, so pattern must be a writable array, and it
    // names the file from here on.
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // The password itself contains "=", so the service has to split a line at the first one only
    // and take all the rest, space included, as the value.
    const std::string config = "email=a+b@lumo.fm\npassword=p&ss=w%rd 密码\n";
    ASSERT_EQ(::write(fd, config.data(), config.size()), ssize_t(config.size()));
    ::close(fd);
    DemoServiceProcess other;
    // The file is removed as soon as start() has returned, so the service must have read its
    // account by then.
    ASSERT_TRUE(other.start({"--config", pattern})) << other.error();
    ::unlink(pattern);
    auto client = other.client();
    const std::string body = form({{"email", "a+b@lumo.fm"}, {"password", "p&ss=w%rd 密码"}});
    // The same body must log in under both types: the service has to read it as a form even when
    // it is labelled as plain text.
    for (const char* type : {"application/x-www-form-urlencoded", "text/plain"}) {
        auto res = client->Post("/j/app/login", body, type);
        ASSERT_TRUE(res);
        EXPECT_EQ(json::parse(res->body)["r"], 0) << type;
    }
    // "+" in a form is a space, so an unencoded plus is not the account's.
    auto res = client->Post("/j/app/login",
                            "app_name=radio_desktop_win&version=100&email=a+b@lumo.fm&password=x",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // The password is wrong here as well, so this also shows that the email is the one reported
    // when both are wrong.
    EXPECT_EQ(json::parse(res->body)["err"], "wrong_email");
    // The log holds the decoded form, so it shows what the service made of the plus: "a+b" arrived
    // as "a b".
    EXPECT_EQ(other.logLines().back()["form"]["email"], "a b@lumo.fm");
}

TEST_F(DemoServiceTest, RedHeartChannelHoldsTheLikedSongs) {
    EXPECT_EQ(playlist("-3")["r"], 1);  // Logged out.
    logIn();
    // A user without likes gets a success with an empty array, not an error and not a missing
    // "song".
    const json empty = playlist("-3");
    EXPECT_EQ(empty["r"], 0);
    EXPECT_TRUE(empty["song"].is_array() && empty["song"].empty());

    // Copied out as a string, since the playlist it comes from is a temporary.
    const std::string sid = playlist("6")["song"][1]["sid"];
    // A report of type "r" likes the song and "u" below takes the like back; channel -3 must
    // follow both at once.
    EXPECT_EQ(report("r", sid, "6")["r"], 0);
    const json hearts = playlist("-3");
    ASSERT_EQ(hearts["song"].size(), 1u);
    EXPECT_EQ(hearts["song"][0]["sid"], sid);
    EXPECT_EQ(hearts["song"][0]["like"], 1);

    EXPECT_EQ(report("u", sid, "6")["r"], 0);
    EXPECT_TRUE(playlist("-3")["song"].empty());
}

// In audio_expiry mode each address handed out is good for lifetime_s seconds of the
// service's clock, which the test moves on instead of waiting; a fresh playlist's are good.
TEST_F(DemoServiceTest, AudioAddressesExpireOnTheServicesClock) {
    const auto clockPlus = [&](int seconds) {
        auto res = http->Post("/_demo/clock", form({{"advance_s", std::to_string(seconds)}}),
                              "application/x-www-form-urlencoded");
        // An ASSERT in a lambda returns from the lambda only; the test goes on with the failure
        // recorded.
        ASSERT_TRUE(res && res->status == 200);
    };
    const auto statusOf = [&](const json& song) {
        auto res = http->Get(pathOf(song["url"]), {{"Range", "bytes=0-1023"}});
        // No answer counts as status 0, so the comparison fails instead of reading an empty
        // result.
        return res ? res->status : 0;
    };
    const json before = songsOf("1")[0];  // handed out before the mode: never expires
    auto res = http->Post("/_demo/fault", form({{"mode", "audio_expiry"}, {"lifetime_s", "12"}}),
                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(res && res->status == 200);
    const json stamped = songsOf("1")[0];
    // The address carries the time it was handed out, which is how one address can expire while
    // another one for the same service still plays.
    EXPECT_NE(std::string(stamped["url"]).find("issued="), std::string::npos);

    struct Step {
        int advance;  // seconds the clock moves on first
        int stamped;  // what the address handed out in the mode gets then
    };
    // The steps add up: at 0 s and 11 s the address plays, at exactly 12 s it is refused, so the
    // lifetime's last moment no longer counts, and at 3612 s it stays refused.
    for (const Step step : {Step{0, 206}, Step{11, 206}, Step{1, 403}, Step{3600, 403}}) {
        clockPlus(step.advance);
        EXPECT_EQ(statusOf(stamped), step.stamped) << "after " << step.advance << " s more";
        EXPECT_EQ(statusOf(before), 206);
    }
    EXPECT_EQ(statusOf(songsOf("1")[0]), 206) << "a fresh playlist's address plays";
    setFault("none");
    EXPECT_EQ(statusOf(stamped), 206) << "without the mode no address expires";
}

TEST_F(DemoServiceTest, ReportsNeedALogin) {
    // An empty form has neither login values nor a channel and is refused.
    EXPECT_EQ(post("/j/app/radio/people", "")["r"], 1);
    logIn();
    // The user id and expiry stay those of a real login, so they must not be enough without the
    // matching token.
    login["token"] = "0000000000";
    EXPECT_EQ(report("r", "1001", "1")["r"], 1);
}

// The login modes: a token refused as invalid, and a login that ends after N seconds. A
// request carrying login values that do not hold is refused, whatever it asks for.
TEST_F(DemoServiceTest, TokensRefusedOrEndingOnCue) {
    auto setLoginFault = [&](const std::string& mode, int lifetimeSeconds) {
        auto res = http->Post(
            "/_demo/fault", form({{"mode", mode}, {"lifetime_s", std::to_string(lifetimeSeconds)}}),
            "application/x-www-form-urlencoded");
        ASSERT_TRUE(res && res->status == 200) << mode;
    };
    // Positive while the login still lasts. Both sides are whole seconds of the machine's clock,
    // hence the tolerance of 2 where this is checked.
    auto secondsFromNow = [](const json& expire) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return expire.get<long long>() - now;
    };
    // Taken while logged out and before any mode is on, since the lists asked for under
    // token_refused carry no songs.
    const std::string liked = songsOf("1")[0]["sid"];

    setLoginFault("token_refused", 0);
    // Logging in works even in this mode, as logIn() checks; only requests that use the token are
    // refused.
    logIn();
    // All three requests are made, in this order, before the loop starts. Channel 1 is among them
    // because it plays for guests, yet must be refused with a token that does not hold.
    for (const json& answer : {playlist("-3"), playlist("1"), report("r", liked, "1")}) {
        EXPECT_EQ(answer["r"], 1);
        EXPECT_EQ(answer["err"], "invalid_token");
    }
    setFault("none");
    // No new login in between: the mode refuses tokens but does not revoke them.
    EXPECT_EQ(playlist("-3")["r"], 0) << "the token holds again";

    setLoginFault("token_expiry", 30);
    logIn();
    EXPECT_NEAR(secondsFromNow(login["expire"]), 30, 2);
    EXPECT_EQ(playlist("-3")["r"], 0);
    EXPECT_EQ(report("r", liked, "1")["r"], 0);

    setLoginFault("token_expiry", 0);  // a login that has ended as soon as it is made
    logIn();
    EXPECT_NEAR(secondsFromNow(login["expire"]), 0, 2);
    EXPECT_EQ(playlist("-3")["err"], "invalid_token");
    EXPECT_EQ(playlist("1")["err"], "invalid_token");
    login = json();
    EXPECT_EQ(playlist("1")["r"], 0) << "without login values the channel plays";

    setFault("none");
    logIn();
    // An ordinary login lasts more than 29 days, which also shows that the short lifetime went
    // with the mode.
    EXPECT_GT(secondsFromNow(login["expire"]), 29 * 24 * 3600);
}

TEST_F(DemoServiceTest, BannedSongsNeverComeBack) {
    logIn();
    const json songs = playlist("14")["song"];
    // Three songs are needed: one banned by a report, one banned through the history, and a third
    // that is only skipped.
    const std::string byReport = songs[0]["sid"], byHistory = songs[1]["sid"];
    EXPECT_EQ(report("b", byReport, "14")["r"], 0);
    // The history reads like "|1001:b|1002:s": "b" bans just as a report does, "s" only notes a
    // skip.
    playlist("14", "|" + byHistory + ":b|" + std::string(songs[2]["sid"]) + ":s");
    // Each refill brings other songs, so a single list without the two would prove little.
    for (int i = 0; i < 8; ++i) {
        for (const json& s : songsOf("14")) {
            EXPECT_NE(s["sid"], byReport);
            EXPECT_NE(s["sid"], byHistory);
        }
    }
    auto state = http->Get("/_demo/state");
    ASSERT_TRUE(state);
    // The state is keyed by the user id as text. Only the song marked "s" may be under "skipped";
    // the one marked "b" must not be there.
    const json user = json::parse(state->body)[textOf(login["user_id"])];
    EXPECT_EQ(user["skipped"], json::array({songs[2]["sid"]}));
    // The bans are that user's own: a listener who is not logged in still hears both.
    login = json();
    std::set<std::string> heard;
    // Four lists together have to bring both songs, so the set gathers them across the rounds.
    for (int i = 0; i < 4; ++i) {
        for (const json& s : songsOf("14")) {
            heard.insert(s["sid"]);
        }
    }
    EXPECT_TRUE(heard.count(byReport) && heard.count(byHistory));
}

TEST_F(DemoServiceTest, LogsEveryRequestWithSecretsMasked) {
    logIn();
    playlist("1", "|1001:s");
    // The answer is not looked at; the request is made for the line it leaves in the log.
    http->Get("/img/mpic/1001.jpg");
    const auto lines = service.logLines();
    // Fatal, because the lines are indexed below. Three requests give exactly three lines, so
    // starting up must log none.
    ASSERT_EQ(lines.size(), 3u) << service.logText();
    EXPECT_EQ(lines[0]["path"], "/j/app/login");
    EXPECT_EQ(lines[0]["method"], "POST");
    EXPECT_EQ(lines[0]["form"]["email"], "demo@lumo.fm");
    EXPECT_EQ(lines[0]["form"]["password"], "***");
    EXPECT_EQ(lines[1]["form"]["token"], "***");
    EXPECT_EQ(lines[1]["form"]["h"], "|1001:s");
    EXPECT_EQ(lines[2]["status"], 200);
    for (const json& line : lines) {
        EXPECT_TRUE(line["time"].is_number_integer());
    }
    const std::string text = service.logText();
    // With the closing quote this looks for a JSON value that ends in the password, and does not
    // trip over the same word as part of a longer name.
    EXPECT_EQ(text.find("lumo-demo\""), std::string::npos);
    EXPECT_EQ(text.find(textOf(login["token"])), std::string::npos);
}

TEST_F(DemoServiceTest, ApiFaults) {
    setFault("not_json");
    auto res = http->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "this is not json");

    setFault("html_error");
    res = http->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_NE(res->body.find("<html>"), std::string::npos);

    // Only a lower bound is checked for the delay, since a busy machine may add any amount to it.
    setFault("delay", 300);
    const auto start = std::chrono::steady_clock::now();
    res = http->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(json::parse(res->body).contains("channels"));

    setFault("none");
    EXPECT_FALSE(channels().empty());
}

// The delays of one kind of request: only what the mode names comes late.
TEST_F(DemoServiceTest, DelaysOfOneKindOfRequest) {
    // "n" asks for a list, "r" and "u" set and clear a like. Each mode is tried with a type it
    // must delay and one it must leave alone.
    const struct {
        const char* mode;
        const char* type;
        bool late;
    } cases[] = {
        {"list_delay", "n", true}, {"list_delay", "r", false}, {"like_delay", "r", true},
        {"like_delay", "u", true}, {"like_delay", "n", false},
    };
    // Long enough that a request that is not delayed still comes in below it on a slow machine.
    constexpr auto kDelay = std::chrono::milliseconds(1500);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.type);
        setFault(c.mode, static_cast<int>(kDelay.count()));
        const auto start = std::chrono::steady_clock::now();
        // No login values are sent, so a like may well be refused; only the HTTP status and the
        // time taken count here.
        auto res = http->Post("/j/app/radio/people",
                              form({{"channel", "1"}, {"type", c.type}, {"sid", "1"}, {"h", ""}}),
                              "application/x-www-form-urlencoded");
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        if (c.late)
            EXPECT_GE(took, kDelay);
        else
            EXPECT_LT(took, kDelay);
        auto channelsRes =
            http->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(channelsRes);
    }
    setFault("none");
}

TEST_F(DemoServiceTest, SilentServiceHoldsRequestsButStillStops) {
    // Fetched before the mode is set, because a playlist would get no answer afterwards.
    const std::string url = pathOf(playlist("1")["song"][0]["url"]);
    setFault("silent");
    // This client gives up after one second. A Read error means that the connection was made and
    // the answer never came, unlike a refused connection.
    auto patient = service.client(1);
    auto res = patient->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Read);
    // Held requests block neither the streams nor the switch back.
    auto audio = http->Get(url);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->status, 200);
    setFault("none");
    EXPECT_FALSE(channels().empty());
    setFault("silent");
    std::thread held([&] {
        service.client(30)->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
    });
    // The service has to end with status 0 within five seconds although the client would wait for
    // 30. EXPECT and not ASSERT: leaving the test before join() would destroy a running thread and
    // end the whole program.
    EXPECT_EQ(service.stop(5'000), 0);
    held.join();
}

TEST_F(DemoServiceTest, StreamFaults) {
    const std::string url = pathOf(playlist("9")["song"][0]["url"]);
    setFault("stream_404");
    auto res = http->Get(url);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);

    setFault("stream_cut");
    size_t promised = 0, received = 0;
    // The first callback sees the headers before any of the body, so the promised length is known
    // even though the download then fails and leaves no usable result.
    res = service.client()->Get(
        url,
        [&](const httplib::Response& r) {
            promised = std::stoul(r.get_header_value("Content-Length"));
            return true;
        },
        [&](const char*, size_t n) {
            received += n;
            return true;
        });
    EXPECT_FALSE(res);
    EXPECT_GT(promised, 0u);
    // Together with the check below: some of the song arrives, but less than was promised, so the
    // stream breaks off in the middle and not at the start.
    EXPECT_LT(received, promised);
    EXPECT_GT(received, 0u);
}

TEST_F(DemoServiceTest, HeldRequestsGoOnWhenReleased) {
    setFault("hold");
    // Written by the thread and read only after join(), which makes the write visible here without
    // a lock.
    std::optional<httplib::Result> answer;
    std::thread held([&] {
        answer = service.client(30)->Post("/j/app/radio/channels", "",
                                          "application/x-www-form-urlencoded");
    });
    // The request arrives and waits; nothing else is held. On a loaded machine its arrival
    // may take a while: asked until it is there, within a bound.
    int waiting = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waiting == 0 && std::chrono::steady_clock::now() < deadline) {
        auto res = http->Get("/_demo/held");
        if (res && res->status == 200)
            waiting = json::parse(res->body)["held"].get<int>();
        if (waiting == 0)
            std::this_thread::yield();
    }
    // Exactly one: the polls for this count are requests too, and must not be held or counted.
    EXPECT_EQ(waiting, 1);
    auto released = http->Post("/_demo/release", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(released);
    held.join();
    // Two questions: whether the thread stored a result at all, and whether that result holds an
    // answer.
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE(json::parse((*answer)->body).contains("channels"));
}

TEST_F(DemoServiceTest, MediaFaults) {
    const json song = playlist("1")["song"][0];
    const std::string cover = pathOf(song["picture"]);
    setFault("cover_silent");
    auto res = service.client(1)->Get(cover);
    EXPECT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Read);

    setFault("stream_trickle");
    size_t received = 0;
    const auto start = std::chrono::steady_clock::now();
    // Returning false from the callback ends the download, so the result is a failure by design
    // and is not checked; the byte count and the time are.
    res = service.client(5)->Get(pathOf(song["url"]), [&](const char*, size_t n) {
        received += n;
        // A good start, then a byte now and then: a few bytes past the start are enough.
        return received < 4096 + 2;
    });
    EXPECT_GE(received, 4096u + 2);
    // The bytes up to 4096 may come at once; the two after them have to take at least half a
    // second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(DemoServiceTest, BadValuesSpoilOneStringAndOneNumberOnly) {
    setFault("bad_values");
    // Posted directly because the raw bytes are what matters; post() would return only a discarded
    // value.
    auto res = http->Post("/j/app/radio/people", form({{"channel", "1"}, {"type", "n"}, {"h", ""}}),
                          "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // The byte FF never occurs in UTF-8, and 1e400 below is beyond the largest double, about
    // 1.8e308. One spoils a string, the other a number.
    EXPECT_NE(res->body.find("\"title\":\"\xff"), std::string::npos);
    EXPECT_NE(res->body.find("\"length\":1e400"), std::string::npos);
    // Strict JSON readers refuse it whole, which is the point.
    EXPECT_TRUE(json::parse(res->body, nullptr, false).is_discarded());
}

TEST_F(DemoServiceTest, LongTitlesRunOnFarPastAWindowAndEndWithTheFault) {
    // Characters, not bytes: the titles are Chinese.
    auto characters = [](const json& song) {
        std::size_t n = 0;
        for (const char c : song["title"].get<std::string>())
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    auto longest = [&](const json& songs) {
        std::size_t most = 0;
        for (const json& song : songs)
            most = std::max(most, characters(song));
        return most;
    };
    auto shortest = [&](const json& songs) {
        // With no songs this stays at SIZE_MAX and would pass any lower bound, which is why the
        // list is checked for being non-empty first.
        std::size_t least = SIZE_MAX;
        for (const json& song : songs)
            least = std::min(least, characters(song));
        return least;
    };
    setFault("long_titles");
    const json songs = playlist("1")["song"];
    ASSERT_FALSE(songs.empty());
    // The shortest title under the fault and the longest one without it are compared, so the
    // bounds hold for every song in each list.
    EXPECT_GE(shortest(songs), 25u);
    for (const json& song : songs)
        EXPECT_FALSE(song["artist"].get<std::string>().empty());
    setFault("none");
    EXPECT_LE(longest(playlist("1")["song"]), 10u);
}

TEST_F(DemoServiceTest, AudioFaultsDelayTheFirstByteAndPaceTheRest) {
    const std::string url = pathOf(playlist("1")["song"][0]["url"]);
    setFault("audio_delay", 400);
    auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> firstByte;
    // The callback runs for each piece that arrives; only the first one sets the time, so the
    // length of the download does not matter.
    auto res = http->Get(url, [&](const char*, size_t) {
        if (!firstByte)
            firstByte = std::chrono::steady_clock::now() - start;
        return true;
    });
    ASSERT_TRUE(res);
    ASSERT_TRUE(firstByte);
    EXPECT_GE(*firstByte, std::chrono::milliseconds(400));
    // The API answers at once all the same.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channels().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // At twice its bit rate a song of a few seconds takes half its length to arrive; the
    // bytes are the song's all the same.
    setFault("none");
    // Fetched with no fault on, as the reference for the paced download.
    const std::string whole = http->Get(url)->body;
    auto songs = playlist("1")["song"];
    const int length = songs[0]["length"].is_number() ? songs[0]["length"].get<int>()
                                                      : std::stoi(textOf(songs[0]["length"]));
    ASSERT_GT(length, 0);
    auto paced = service.client();
    // Not setFault(), which sends delay_ms and has no way to pass rate_percent.
    ASSERT_TRUE(paced->Post("/_demo/fault", form({{"mode", "audio_rate"}, {"rate_percent", "200"}}),
                            "application/x-www-form-urlencoded"));
    start = std::chrono::steady_clock::now();
    res = http->Get(url);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, whole);
    // At 200 percent a second of song takes 500 ms; 450 leaves a tenth for rounding and buffering.
    // A song of 5 s should take about 2500 ms and must take at least 2250.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(length * 450));
}

// An outage drops every connection through the service's port, those open and those that
// come, for its length; the server's own port still takes the switch.
TEST_F(DemoServiceTest, AnOutageDropsEveryConnectionUntilItEnds) {
    const std::string url = pathOf(playlist("1")["song"][0]["url"]);
    // At the song's own bit rate the download lasts as long as the song, so the outage can begin
    // while it is still running.
    ASSERT_TRUE(setFaultBehindTheGate("audio_rate", 100));
    size_t received = 0;
    bool outageBegun = false;
    auto res = service.client()->Get(url, [&](const char*, size_t n) {
        received += n;
        // Switched on from inside the download, once bytes have arrived. If the switch does not
        // take, the next piece tries again.
        if (!outageBegun)
            outageBegun = setFaultBehindTheGate("outage", 1000);
        return true;
    });
    EXPECT_TRUE(outageBegun);
    EXPECT_FALSE(res);  // cut in the middle
    EXPECT_GT(received, 0u);
    // The control path is cut off as well when it is reached through the service's port. A result
    // is false only when there was no HTTP answer, so an error status would not pass here.
    for (const char* path : {"/j/app/radio/channels", "/_demo/state"}) {
        auto dropped = service.client()->Post(path, "", "application/x-www-form-urlencoded");
        EXPECT_FALSE(dropped) << path;
    }
    EXPECT_FALSE(service.client()->Get(url));
    // Back by itself, with no fault left on: asked until it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<httplib::Result> back;
    // The outage lasts a second, so several tries fail first; the deadline keeps the loop from
    // running forever if the service does not return.
    while (!(back && *back) && std::chrono::steady_clock::now() < deadline) {
        back = service.client()->Post("/j/app/radio/channels", "",
                                      "application/x-www-form-urlencoded");
        if (!(back && *back))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(back && *back);
    auto audio = service.client()->Get(url);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->status, 200);
}

// Tone songs are a steady tone, with the encoder's delay and padding written in a LAME tag
// so that a decoder plays back exactly the song's samples; they come in the formats of a
// radio's catalogue: other rates, one channel, a variable bit rate.
TEST(DemoServiceTones, EachSongTellsItsSamplesAndItsEncodersPadding) {
    DemoServiceProcess service;
    ASSERT_TRUE(service.start({"--tones"})) << service.error();
    auto res = service.client()->Get("/_demo/media");
    ASSERT_TRUE(res);
    const json media = json::parse(res->body)["songs"];
    ASSERT_EQ(media.size(), 20u);
    std::set<double> pitches;
    std::set<int> rates, channelCounts;
    std::set<double> levels;
    int variable = 0;
    // The fourth index value is reserved in the MP3 header, so three entries cover every valid
    // frame.
    constexpr int kRates[] = {44100, 48000, 32000};  // MPEG-1's, by the header's index
    for (const auto& [sid, song] : media.items()) {
        SCOPED_TRACE(sid);
        pitches.insert(song["tone_hz"].get<double>());
        const long long samples = song["samples"].get<long long>();
        const int rate = song["rate"].get<int>();
        const int channels = song["channels"].get<int>();
        rates.insert(rate);
        levels.insert(song["level"].get<double>());
        channelCounts.insert(channels);
        // Not a whole number of seconds: a cut at the last whole second shows.
        EXPECT_NE(samples % rate, 0);
        auto audio = service.client()->Get("/audio/" + sid + ".mp3");
        ASSERT_TRUE(audio);
        const std::string& mp3 = audio->body;
        ASSERT_GT(mp3.size(), 200u);
        // The stream is what it is said to be.
        EXPECT_EQ(kRates[(uint8_t(mp3[2]) >> 2) & 3], rate);
        // The top two bits of the fourth byte give the channel mode; 3 is a single channel, the
        // other three values all mean two.
        EXPECT_EQ((uint8_t(mp3[3]) >> 6) == 3 ? 1 : 2, channels);
        // After the frame's header and side information.
        const size_t info = 4 + (channels == 1 ? 17 : 32);
        const std::string tag = mp3.substr(info, 4);
        ASSERT_TRUE(tag == "Info" || tag == "Xing") << tag;
        // "Xing" marks a variable bit rate and "Info" a constant one, so this counts the songs of
        // variable rate.
        variable += tag == "Xing";
        // Reads a big-endian number of the given number of bytes: 01 02 gives 258.
        auto be = [&](size_t at, int bytes) {
            long long v = 0;
            for (int i = 0; i < bytes; ++i)
                v = v << 8 | uint8_t(mp3[at + size_t(i)]);
            return v;
        };
        // Behind the tag's name come four bytes of flags, then the frame count at 8, the byte
        // count at 12 and a seek table of 100 bytes at 16. The fixed offsets hold only when all of
        // these fields are present.
        const long long frames = be(info + 8, 4);
        const size_t lame = info + 16 + 100;
        ASSERT_EQ(mp3.substr(lame, 4), "LAME");
        // Two 12-bit numbers in three bytes: 0x2403E8 is a delay of 576 and a padding of 1000.
        const long long delayAndPadding = be(lame + 21, 3);
        const long long delay = delayAndPadding >> 12, padding = delayAndPadding & 0xfff;
        // A frame is 1152 samples. With the numbers above, 100 frames would leave 115200 - 576 -
        // 1000 = 113624 samples of song.
        EXPECT_EQ(frames * 1152 - delay - padding, samples);
        EXPECT_EQ(be(info + 12, 4), static_cast<long long>(mp3.size()));
    }
    // As many pitches as songs, so no two songs share a tone and a song can be told by its pitch.
    EXPECT_EQ(pitches.size(), 20u);
    EXPECT_EQ(rates, (std::set<int>{32000, 44100, 48000}));
    EXPECT_EQ(channelCounts, (std::set<int>{1, 2}));
    EXPECT_GT(variable, 0);
    EXPECT_EQ(levels, (std::set<double>{0.125, 0.5}));  // 12 dB apart
}

// In audio_large mode every song is 31 MiB, a tag of padding in front of the song itself,
// and served in ranges as any song is.
TEST(DemoServiceFaults, LargeAudioIsTheSongBehindATagOf31MiB) {
    DemoServiceProcess service;
    ASSERT_TRUE(service.start({"--tones"})) << service.error();
    // Fetched before the mode is switched on, to compare the large file with.
    auto plain = service.client()->Get("/audio/1001.mp3");
    ASSERT_TRUE(plain && plain->status == 200);
    auto fault = service.client(10, true)->Post("/_demo/fault", "mode=audio_large",
                                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(fault && fault->status == 200);
    auto large = service.client()->Get("/audio/1001.mp3");
    ASSERT_TRUE(large && large->status == 200);
    const std::string& bytes = large->body;
    // 31 times 1048576, or 32505856 bytes, exactly.
    ASSERT_EQ(bytes.size(), std::size_t{31} << 20);
    ASSERT_EQ(bytes.substr(0, 3), "ID3");
    // An ID3 tag gives its size in four bytes of seven bits each: 00 00 02 01 is 2 * 128 + 1 =
    // 257. The tag's own ten-byte header is not included, hence the 10 added below.
    long long tag = 0;
    for (int i = 6; i < 10; ++i)
        tag = tag << 7 | (uint8_t(bytes[size_t(i)]) & 0x7f);
    EXPECT_EQ(10 + tag + static_cast<long long>(plain->body.size()),
              static_cast<long long>(bytes.size()));
    EXPECT_EQ(bytes.substr(bytes.size() - plain->body.size()), plain->body);
    // A range without a start asks for the last bytes, here 100. They must be the end of the plain
    // song, as the padding is all in front.
    auto tail = service.client()->Get("/audio/1001.mp3", {{"Range", "bytes=-100"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, plain->body.substr(plain->body.size() - 100));
}

TEST(DemoServiceCommandLine, StartsInTheFaultModeItIsGiven) {
    DemoServiceProcess service;
    ASSERT_TRUE(service.start({"--fault", "html_error"})) << service.error();
    // Without the fault an empty login would be refused with status 200, so a 500 shows that the
    // mode is on from the first request, with nothing posted to set it.
    auto res = service.client()->Post("/j/app/login", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
}

TEST(DemoServiceCommandLine, RefusesUnknownOptions) {
    for (const char* option : {"--fault=nonsense", "--port"}) {
        DemoServiceProcess service;
        EXPECT_FALSE(service.start({option}));
        // The message tells a process that ended on its own from one that was merely slow to
        // start.
        EXPECT_NE(service.error().find("ended before listening"), std::string::npos) << option;
    }
}

// The demo keeps its address from run to run where it can: the port it prefers while that is
// free, another one only while it is taken.
TEST(DemoServiceCommandLine, KeepsThePortItPrefersWhileItIsFree) {
    DemoServiceProcess first;
    ASSERT_TRUE(first.start()) << first.error();
    const int port = first.port();
    DemoServiceProcess second;
    // The first service still holds the port, so the second has to start all the same, on another
    // one.
    ASSERT_TRUE(second.start({"--prefer-port", std::to_string(port)})) << second.error();
    EXPECT_NE(second.port(), port);
    auto res =
        second.client()->Post("/j/app/radio/channels", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Fatal, since the runs below can get the port only once this process has let go of it.
    ASSERT_EQ(first.stop(), 0);
    // Free again: every later run has it.
    for (int run = 0; run < 2; ++run) {
        // A new process each round: the second round shows that a run which used the port leaves
        // it free for the next.
        DemoServiceProcess again;
        ASSERT_TRUE(again.start({"--prefer-port", std::to_string(port)})) << again.error();
        EXPECT_EQ(again.port(), port) << "run " << run;
        ASSERT_EQ(again.stop(), 0);
    }
    // --port is no preference: a port that is taken is a failure.
    DemoServiceProcess strict;
    // The second service is still running and holds this port.
    EXPECT_FALSE(strict.start({"--port", std::to_string(second.port())}));
}

// The mode names are searched with a space in front, so "delay" is not found merely as the end of
// "audio_delay" or "list_delay". A mode added to the service has to be added to the list here by
// hand.
TEST(DemoServiceCommandLine, HelpSaysTheOptionsAndEveryFaultMode) {
    const char* binaryDir = std::getenv("LUMO_BINARY_DIR");
    // Fatal, because a std::string must not be built from a null pointer.
    ASSERT_NE(binaryDir, nullptr);
    ChildProcess help;
    ASSERT_TRUE(
        help.start({std::string(binaryDir) + "/tools/demo-service/lumo-demo-service", "--help"}));
    const std::string text = help.readAll(std::chrono::seconds(10));
    EXPECT_EQ(help.wait(std::chrono::seconds(10)), 0);
    for (const char* said : {"usage: lumo-demo-service", "--port N", "--prefer-port N", "--tones",
                             "--fault MODE", "POST /_demo/fault"})
        EXPECT_NE(text.find(said), std::string::npos) << said;
    // Each mode the service takes is named.
    for (const char* mode :
         {"none", "delay", "not_json", "html_error", "stream_404", "stream_cut", "silent", "hold",
          "cover_silent", "stream_trickle", "bad_values", "token_refused", "token_expiry",
          "audio_delay", "audio_rate", "outage", "list_delay", "like_delay", "long_titles"})
        EXPECT_NE(text.find(std::string(" ") + mode), std::string::npos) << mode;
}

// The plain case, with no request made or waiting; stopping while one is held is tested with the
// silent mode.
TEST_F(DemoServiceTest, StopsCleanlyOnTerm) {
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
}  // namespace lumo::test

// The login kept between runs: the record as the keyring holds it, its expiry, and the keeper
// against a real Secret Service (gnome-keyring, unlocked, on a private session bus), read
// back with secret-tool as another program on the desktop would.

#include "app/LoginKeeper.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/KeyringStore.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/SessionEnvironment.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The initialiser runs before main, so the environment with its keyring is asked for before the
// first test here starts.
test::SessionEnvironment* const session = test::SessionEnvironment::add({.keyring = true});

constexpr const char* kService = "http://127.0.0.1:8080";
// A fixed present, handed to the code under test so that no result depends on the day of the run.
// demoLogin's default expiry lies 86,400 seconds after it, at 1,800,086,400.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// Each call makes a new object, so two logins with equal fields are still separate pointers. Err
// and r are filled in only so that the record test can show they are left out.
UserInfoPtr demoLogin(Value expire = Value(1'800'000'000 + 86'400)) {
    auto login = std::make_shared<CUserInfo>();
    login->setIslogin(true);
    login->setUser_id(Value("1000001"));
    login->setToken(Value("5f2a9c01de"));
    login->setExpire(std::move(expire));
    login->setEmail(Value("demo@lumo.fm"));
    login->setUser_name(Value("Lumo 演示"));
    login->setErr(Value("ok"));
    login->setR(Value(0));
    return login;
}

// What another program finds in the keyring for that service: secret-tool matches by the
// attribute alone. Absent when it finds nothing.
std::optional<std::string> keyringHolds(const std::string& service = kService) {
    test::ChildProcess tool;
    if (!tool.start({"secret-tool", "lookup", KeyringStore::kServiceAttribute, service}))
        return std::nullopt;
    std::string text = tool.readAll(10s);
    // The output is read to its end before the exit status is asked for, so the tool cannot block
    // on a full pipe. A tool that fails to start or exits non-zero gives nullopt, just as a
    // missing secret does.
    if (tool.wait(10s) != 0)
        return std::nullopt;
    return text;
}

// Writes behind the keeper's back. After the script, sh takes the next arguments as $0 and $1,
// here the secret and the service; printf %s adds no newline, so the stored text is exactly the
// one given. A failed ASSERT returns from this helper only, and the calling test goes on.
void putIntoKeyring(const std::string& secret) {
    test::ChildProcess tool;
    // The secret on standard input, as secret-tool takes it; a shell hands it over.
    ASSERT_TRUE(tool.start({"sh", "-c",
                            "printf %s \"$0\" | secret-tool store --label=lumo "
                            "xdg:schema fm.lumo.lumo.Login service \"$1\"",
                            secret, kService}));
    ASSERT_EQ(tool.wait(10s), 0);
}

// ---- The record -----------------------------------------------------------------------

TEST(LoginRecord, KeepsEachFieldAsTheServiceSentItAndNothingElse) {
    const UserInfoPtr login = demoLogin();
    const std::string text = loginRecordText(*login);
    const nlohmann::json record = nlohmann::json::parse(text);
    // Comparing parsed JSON ignores key order and spacing, yet an extra field such as err or r
    // would still fail it. The user id must stay a string and the expiry a number.
    EXPECT_EQ(record, nlohmann::json::parse(R"({"user_id": "1000001", "token": "5f2a9c01de",
        "expire": 1800086400, "email": "demo@lumo.fm", "user_name": "Lumo 演示"})"));

    const UserInfoPtr back = loginRecordFromText(text);
    ASSERT_TRUE(back);
    // The record has no field for this flag, so reading a usable record has to set it.
    EXPECT_TRUE(back->islogin());
    EXPECT_EQ(back->user_id(), Value("1000001"));
    EXPECT_EQ(back->expire(), Value(1'800'086'400)) << "a number stays a number";
    EXPECT_EQ(back->token(), login->token());
    EXPECT_EQ(back->email(), login->email());
    EXPECT_EQ(back->user_name(), login->user_name());
    EXPECT_FALSE(back->err());
}

struct RecordText {
    const char* name;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const RecordText& c, std::ostream* os) {
    *os << c.name;
}

class UnusableRecord : public ::testing::TestWithParam<RecordText> {};

TEST_P(UnusableRecord, GivesNoLogin) {
    EXPECT_FALSE(loginRecordFromText(GetParam().text));
}

// AList is valid JSON but not an object, and a null token is refused just like an absent one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableRecord,
    ::testing::Values(RecordText{"NotJson", "user_id=1&token=t"}, RecordText{"Empty", ""},
                      RecordText{"AList", R"(["1000001", "t", 1800086400])"},
                      RecordText{"NoToken", R"({"user_id": "1", "expire": 1800086400})"},
                      RecordText{"NullToken",
                                 R"({"user_id": "1", "token": null, "expire": 1800086400})"},
                      RecordText{"NoUserId", R"({"token": "t", "expire": 1800086400})"},
                      RecordText{"NoExpiry", R"({"user_id": "1", "token": "t"})"}),
    test::NamedCase());

struct Expiry {
    const char* name;
    MaybeValue expire;
    bool expired;
};

void PrintTo(const Expiry& c, std::ostream* os) {
    *os << c.name;
}

class LoginExpiry : public ::testing::TestWithParam<Expiry> {};

TEST_P(LoginExpiry, IsReadAsSecondsSince1970) {
    auto login = demoLogin();
    login->setExpire(GetParam().expire);
    EXPECT_EQ(loginHasExpired(*login, kNow), GetParam().expired);
}

// With now at 1,800,000,000, an expiry equal to it has already passed and 1,800,000,001 has not.
// Text must be a number throughout, so a trailing "s" counts as expired. Forty nines fit no 64-bit
// integer, and the sign decides: far ahead without a minus, long past with one. 9,300,000,000
// seconds are 9.3e18 nanoseconds, above the signed 64-bit limit of about 9.22e18, so the
// comparison must not overflow in a nanosecond clock.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginExpiry,
    ::testing::Values(Expiry{"ANumberAhead", Value(1'800'000'001), false},
                      Expiry{"ANumberNow", Value(1'800'000'000), true},
                      Expiry{"ANumberPast", Value(1'799'999'999), true},
                      Expiry{"DigitsAhead", Value("1800086400"), false},
                      Expiry{"DigitsPast", Value("1700000000"), true},
                      Expiry{"NotDigits", Value("tomorrow"), true},
                      Expiry{"DigitsAndMore", Value("1800086400s"), true},
                      Expiry{"FarTooManyDigits", Value(std::string(40, '9')), false},
                      Expiry{"AFraction", Value(1'800'086'400.5), false},
                      Expiry{"AFractionPast", Value(1'799'999'999.9), true},
                      Expiry{"PastTheYear2262", Value("9300000000"), false},
                      Expiry{"TheLargestSigned", Value(std::numeric_limits<int64_t>::max()), false},
                      Expiry{"TheLargestUnsigned", Value(std::numeric_limits<uint64_t>::max()),
                             false},
                      Expiry{"NegativeDigits", Value("-1900000000"), true},
                      Expiry{"FarTooManyNegativeDigits", Value("-" + std::string(40, '9')), true},
                      Expiry{"Absent", std::nullopt, true}),
    test::NamedCase());

// ---- The keeper against the keyring -------------------------------------------------------

class KeptLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each case starts from an empty keyring.
        LoginKeeper cleaner(std::make_unique<KeyringStore>(kService));
        // Opening switched off leaves a kept login where it is; the explicit switch-off on the
        // next line is what removes it. Settling must come before the cleaner is destroyed,
        // because a store that goes with a call under way gives that call up.
        cleaner.open(false);
        cleaner.setSwitchedOn(false, nullptr);
        settle(cleaner);
    }

    // Until the keyring has answered every call asked of it.
    static void settle(LoginKeeper& run) {
        EXPECT_TRUE(test::runUntil([&] { return !run.busy(); })) << "the keyring calls never ended";
    }
    // Opens the keeper as a start does, once the keyring has answered: the login it found.
    static UserInfoPtr open(LoginKeeper& run, bool switchedOn) {
        UserInfoPtr found;
        // Set before opening so that the answer cannot be missed. It captures a local by
        // reference, so it is taken off again before returning; a later call would otherwise write
        // to a variable that is gone. The result stays null when no login is found.
        run.onFound = [&found](const UserInfoPtr& login) { found = login; };
        run.open(switchedOn);
        settle(run);
        run.onFound = nullptr;
        return found;
    }
    // Waits for the keyring, so that a keyringHolds straight after sees the finished write or
    // removal.
    static void follow(LoginKeeper& run, const UserInfoPtr& held) {
        run.follow(held);
        settle(run);
    }

    std::unique_ptr<LoginKeeper> keeper(const std::string& service = kService) {
        // The log callback captures the fixture, so a keeper must not outlive its test. The clock
        // is replaced here, before the caller opens the keeper, because the expiry is checked
        // against it at that point.
        auto made = std::make_unique<LoginKeeper>(
            std::make_unique<KeyringStore>(service),
            [this](const std::string& line) { lines.push_back(line); });
        made->now = [] { return kNow; };
        return made;
    }

    std::vector<std::string> lines;
};

TEST_F(KeptLogin, WhileSwitchedOnTheLoginIsKeptAndTheNextRunFindsIt) {
    auto run = keeper();
    EXPECT_FALSE(open(*run, true)) << "nothing kept yet";
    EXPECT_TRUE(run->available());
    EXPECT_TRUE(run->switchedOn());
    const UserInfoPtr login = demoLogin();
    follow(*run, login);
    const std::optional<std::string> held = keyringHolds();
    ASSERT_TRUE(held);
    EXPECT_EQ(nlohmann::json::parse(*held), nlohmann::json::parse(loginRecordText(*login)));

    // A second keeper with a store of its own stands for the next run, so the login can have come
    // only through the keyring. The temporary lives to the end of the statement, which covers the
    // settling inside open.
    const UserInfoPtr found = open(*keeper(), true);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->islogin());
    EXPECT_EQ(found->token(), login->token());
    EXPECT_EQ(found->expire(), login->expire());
    EXPECT_TRUE(lines.empty());
}

TEST_F(KeptLogin, ALoginThatEndsAndSwitchingOffBothRemoveIt) {
    // Both ways start from a kept login and must end alike: the tool finds no secret, and a fresh
    // keeper finds no login.
    for (const bool switchOff : {false, true}) {
        SCOPED_TRACE(switchOff ? "switched off" : "logged out");
        auto run = keeper();
        open(*run, true);
        follow(*run, demoLogin());
        ASSERT_TRUE(keyringHolds());
        if (switchOff)
            run->setSwitchedOn(false, demoLogin());
        else
            run->follow(nullptr);
        settle(*run);
        EXPECT_FALSE(keyringHolds());
        EXPECT_FALSE(open(*keeper(), true));
    }
}

TEST_F(KeptLogin, ANewLoginTakesThePlaceOfTheOldOneAndTheSameOneIsNotStoredAgain) {
    auto run = keeper();
    open(*run, true);
    const UserInfoPtr first = demoLogin();
    follow(*run, first);
    auto second = demoLogin();
    second->setToken(Value("0b7e11aa42"));
    follow(*run, second);
    ASSERT_TRUE(keyringHolds());
    EXPECT_NE(keyringHolds()->find("0b7e11aa42"), std::string::npos);
    // Whatever else holds the same record, the keeper does not write it again.
    putIntoKeyring(loginRecordText(*first));
    // The first login's record, put in from outside, serves as a marker. Had the keeper stored the
    // second login again, token 5f2a9c01de would have been replaced by 0b7e11aa42.
    follow(*run, second);
    EXPECT_NE(keyringHolds()->find("5f2a9c01de"), std::string::npos);
}

TEST_F(KeptLogin, SwitchedOffNothingIsReadOrWritten) {
    putIntoKeyring(loginRecordText(*demoLogin()));
    auto run = keeper();
    EXPECT_FALSE(open(*run, false));
    EXPECT_TRUE(run->available());
    EXPECT_FALSE(run->switchedOn());
    auto other = demoLogin();
    other->setToken(Value("0b7e11aa42"));
    follow(*run, other);
    // Following no login means a logout, which removes the record while switched on; here it must
    // leave the earlier one alone.
    follow(*run, nullptr);
    ASSERT_TRUE(keyringHolds()) << "what an earlier run kept stays until switched off";
    EXPECT_EQ(keyringHolds()->find("0b7e11aa42"), std::string::npos);
    // Switching on is given the login held now and stores it at once, without another follow.
    run->setSwitchedOn(true, other);
    settle(*run);
    EXPECT_NE(keyringHolds()->find("0b7e11aa42"), std::string::npos) << "switched on: kept";
}

TEST_F(KeptLogin, AnExpiredOrDamagedRecordIsRemovedAtStartAndNotUsed) {
    struct Kept {
        const char* name;
        std::string secret;
        std::size_t lines;
    };
    // The first record is well formed but ended 1,000 seconds before kNow, so it goes without a
    // log line. The two damaged ones are reported with one line each.
    const Kept cases[] = {
        {"expired", loginRecordText(*demoLogin(Value(1'799'999'000))), 0},
        {"no token", R"({"user_id": "1000001", "expire": 1800086400})", 1},
        {"not a record", "user_id=1000001;token=5f2a9c01de", 1},
    };
    for (const Kept& kept : cases) {
        SCOPED_TRACE(kept.name);
        // The fixture's lines are shared by all rounds of this loop, so each count has to start
        // from zero.
        lines.clear();
        putIntoKeyring(kept.secret);
        EXPECT_FALSE(open(*keeper(), true));
        EXPECT_FALSE(keyringHolds());
        ASSERT_EQ(lines.size(), kept.lines);
        // The last case has both the token and the user id in its raw text, so a message quoting
        // the damaged record would fail here.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("5f2a9c01de"), std::string::npos) << line;
            EXPECT_EQ(line.find("1000001"), std::string::npos) << line;
        }
    }
}

TEST_F(KeptLogin, EachServiceKeepsItsOwnLogin) {
    auto forDemo = keeper();
    open(*forDemo, true);
    follow(*forDemo, demoLogin());
    EXPECT_FALSE(open(*keeper("https://www.douban.com"), true))
        << "a token is never sent to another service";
    // Opening for the second service neither found the first one's login nor copied it over, and
    // the last check shows that the first login is still in place.
    EXPECT_FALSE(keyringHolds("https://www.douban.com"));
    EXPECT_TRUE(open(*keeper(), true));
}

}  // namespace
}  // namespace lumo

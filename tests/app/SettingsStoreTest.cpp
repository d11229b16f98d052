// The settings file: what one run leaves for the next, read at start, written at each change,
// and a file that cannot be read or makes no sense costing one line and nothing else.

#include "app/SettingsStore.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/CaseName.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, so cases never see one another's settings. The file's parent
// "lumo" is not made here: a store that writes first has to make that folder itself.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lumo-settings-XXXXXX").string();
        // mkdtemp puts the chosen name over the X's in place, so the pattern must be a writable
        // string and names the folder only after this call.
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder = pattern;
        file = folder / "lumo" / "settings.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Each call stands for a new run of the program over the same file. All stores of a test
    // report into the same lines, so a test that needs one store's reports alone clears them
    // first.
    SettingsStore store() {
        return SettingsStore(file, [this](const std::string& line) { lines.push_back(line); });
    }
    void writeFile(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string fileText() {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder, file;
    std::vector<std::string> lines;
};

TEST_F(SettingsFile, AFirstStartHasTheDefaultsAndTheFirstChangeMakesTheFile) {
    SettingsStore settings = store();
    settings.load();
    EXPECT_FALSE(settings.values().volumePercent);
    EXPECT_FALSE(settings.values().channelId);
    EXPECT_FALSE(settings.values().rememberLogin);
    EXPECT_FALSE(settings.values().songNotifications);
    EXPECT_TRUE(settings.values().loudnessLevelling);
    EXPECT_FALSE(settings.values().levellingGainDb);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(fs::exists(file)) << "reading writes nothing";

    settings.setVolumePercent(40);
    ASSERT_TRUE(fs::exists(file));
    // A missing "volume" reads as -1 and fails the comparison, and text that is not JSON makes
    // parse throw.
    EXPECT_EQ(nlohmann::json::parse(fileText()).value("volume", -1), 40);
}

TEST_F(SettingsFile, WhatOneRunSetsTheNextReads) {
    {
        // The inner scope ends this store before the next one loads, so the values can pass only
        // through the file.
        SettingsStore settings = store();
        settings.load();
        settings.setVolumePercent(35);
        settings.setChannelId("-3");
        settings.setRememberLogin(true);
        settings.setSongNotifications(true);
        // Off is also the default, so switching on first shows that the later change replaces the
        // earlier one in the file.
        settings.setSongNotifications(false);
        settings.setLoudnessLevelling(false);
        settings.setLevellingGainDb(-7.349);
    }
    SettingsStore next = store();
    next.load();
    EXPECT_EQ(next.values().volumePercent, 35);
    EXPECT_EQ(next.values().channelId, "-3");
    EXPECT_TRUE(next.values().rememberLogin);
    EXPECT_FALSE(next.values().songNotifications);
    EXPECT_FALSE(next.values().loudnessLevelling);
    ASSERT_TRUE(next.values().levellingGainDb);
    // The gain is kept to a tenth of a dB: -7.349 comes back as -7.3. The tolerance is far below
    // the 0.049 between them, so an unrounded value would fail.
    EXPECT_NEAR(*next.values().levellingGainDb, -7.3, 1e-9);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_all, fs::perms::none);
    // Nothing of the file's writing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(SettingsFile, AValueSetToWhatItHoldsWritesNothing) {
    SettingsStore settings = store();
    settings.load();
    settings.setVolumePercent(50);
    settings.setChannelId("2");
    settings.setRememberLogin(true);
    settings.setSongNotifications(true);
    settings.setLevellingGainDb(-6.0);
    // Gone from under the store: only a write would bring it back.
    fs::remove(file);
    settings.setVolumePercent(50);
    settings.setChannelId("2");
    settings.setRememberLogin(true);
    settings.setSongNotifications(true);
    settings.setLevellingGainDb(-6.04);  // the same to a tenth of a dB
    EXPECT_FALSE(fs::exists(file));
    // A real change brings the file back, so its absence above came from skipped writes and not
    // from a store that had stopped writing.
    settings.setVolumePercent(60);
    EXPECT_TRUE(fs::exists(file));
}

struct DamagedFile {
    const char* name;
    std::string text;
    std::optional<std::string> keptChannel;  // what a partly good file still gives
};

// GoogleTest finds this by the argument's type, so it must stay in the type's namespace. Without
// it a failure would print the case's contents, which can run to 100 KiB.
void PrintTo(const DamagedFile& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedSettingsFile : public SettingsFile,
                            public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedSettingsFile, IsIgnoredWithOneLineAndWrittenAnewAtTheNextChange) {
    writeFile(GetParam().text);
    SettingsStore settings = store();
    settings.load();
    // This has to be an ASSERT, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    EXPECT_FALSE(settings.values().volumePercent);
    EXPECT_FALSE(settings.values().rememberLogin);
    EXPECT_FALSE(settings.values().levellingGainDb);
    EXPECT_EQ(settings.values().channelId, GetParam().keptChannel);

    settings.setVolumePercent(20);
    // Only the second store's reports count from here. Its silence shows that the one change
    // rewrote the whole file, bad entries included, while a good channel was carried over.
    lines.clear();
    SettingsStore next = store();
    next.load();
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(next.values().volumePercent, 20);
    EXPECT_EQ(next.values().channelId, GetParam().keptChannel);
}

// Text that is no JSON object, or is too large, gives nothing: CutShort loses even its complete
// volume of 40. In a readable object only the bad entry is dropped, so "channel" survives beside a
// volume of 140. FarTooLarge is valid JSON padded with spaces, so its size alone rules it out.
// BinaryGarbage passes its length, 16, because it holds zero bytes that would otherwise end the
// string. ChannelAsNumber has two bad entries and still costs one line.
const DamagedFile kDamagedFiles[] = {
    {"Empty", "", std::nullopt},
    {"CutShort", R"({"volume": 40, "chan)", std::nullopt},
    {"NotJson", "volume=40\nchannel=2\n", std::nullopt},
    {"AList", "[40, \"2\"]", std::nullopt},
    {"BinaryGarbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::nullopt},
    {"FarTooLarge", "{\"volume\": 40" + std::string(100 * 1024, ' ') + "}", std::nullopt},
    {"VolumeAsText", R"({"volume": "40", "channel": "2"})", "2"},
    {"VolumeOutOfRange", R"({"volume": 140, "channel": "2"})", "2"},
    {"SwitchAsNumber", R"({"rememberLogin": 1, "channel": "2"})", "2"},
    {"ChannelAsNumber", R"({"channel": 2, "volume": "x"})", std::nullopt},
    {"GainAsText", R"({"levellingGainDb": "-6", "channel": "2"})", "2"},
    {"GainFarTooHigh", R"({"levellingGainDb": 1e300, "channel": "2"})", "2"},
    {"GainFarTooLow", R"({"levellingGainDb": -400, "channel": "2"})", "2"},
    {"GainAsAList", R"({"levellingGainDb": [-6], "channel": "2"})", "2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSettingsFile, ::testing::ValuesIn(kDamagedFiles),
                         test::NamedCase());

TEST_F(SettingsFile, AFolderInThePlaceOfTheFileCostsALineEachWayAndNothingElse) {
    // This makes settings.json itself a folder, so it can be neither read nor replaced as a file.
    // The load costs the first line and both failed writes together the second.
    fs::create_directories(file);
    SettingsStore settings = store();
    settings.load();
    EXPECT_EQ(lines.size(), 1u);
    settings.setVolumePercent(30);
    settings.setVolumePercent(40);
    EXPECT_EQ(lines.size(), 2u) << "one line for all the writes that cannot be made";
    EXPECT_EQ(settings.values().volumePercent, 40) << "the run goes on with what was set";
    EXPECT_TRUE(fs::is_directory(file));
}

struct ConfigHome {
    const char* name;
    const char* xdgConfigHome;  // null: unset
    const char* home;           // null: unset
    std::optional<std::string> expected;
};

void PrintTo(const ConfigHome& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFolder : public ::testing::TestWithParam<ConfigHome> {
  protected:
    void SetUp() override {
        // The values are copied into strings before a case changes anything, because setenv may
        // invalidate what getenv returned.
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs even when an assertion ended the test early, so later tests in the process find the
    // environment as it was. A variable that was unset is unset again, not left empty.
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    static void put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_P(SettingsFolder, FollowsTheDesktopsRuleForConfiguration) {
    // Both variables are set or unset in every case, so the environment the tests are started from
    // cannot decide the result.
    put("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    put("HOME", GetParam().home);
    const std::optional<fs::path> file = SettingsStore::defaultFile();
    if (GetParam().expected) {
        ASSERT_TRUE(file);
        EXPECT_EQ(file->string(), *GetParam().expected);
    } else {
        EXPECT_FALSE(file);
    }
}

// Only an absolute path counts. "cfg" is passed over for /home/u/.config just as an empty value
// is, and a relative "home" with nothing else gives no file at all, rather than one that depends
// on the working directory.
const ConfigHome kConfigHomes[] = {
    {"XdgConfigHome", "/cfg", "/home/u", "/cfg/lumo/settings.json"},
    {"HomeWithoutXdg", nullptr, "/home/u", "/home/u/.config/lumo/settings.json"},
    {"EmptyXdg", "", "/home/u", "/home/u/.config/lumo/settings.json"},
    {"RelativeXdgIsIgnored", "cfg", "/home/u", "/home/u/.config/lumo/settings.json"},
    {"Neither", nullptr, nullptr, std::nullopt},
    {"RelativeHomeOnly", nullptr, "home", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFolder, ::testing::ValuesIn(kConfigHomes),
                         test::NamedCase());

}  // namespace
}  // namespace lumo

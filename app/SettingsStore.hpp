#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/AppIdentity.hpp"

namespace lumo {

// What the radio keeps from one run to the next. Never the password, never the login
// record: those live in memory, and the login record in the desktop's keyring on request.
struct RememberedSettings {
    std::optional<int> volumePercent;      // 0 to 100; absent: the radio's default
    std::optional<std::string> channelId;  // the text form of the channel last played
    bool rememberLogin = false;            // 记住登录
    bool songNotifications = false;        // 歌曲通知
    bool loudnessLevelling = true;         // 音量均衡
    // The levelling gain of the last song played, in dB, kLowestGainDb to kHighestGainDb.
    std::optional<double> levellingGainDb;
};

// The settings file: a small JSON object in the user's configuration folder. It is read
// once at start and written whenever a value changes, never when a value is set to what it
// already holds. A file that cannot be read or makes no sense costs one line on stderr and
// counts as a first start; the next change writes it anew.
class SettingsStore {
  public:
    static constexpr const char* kFolderName = identity::kName;
    static constexpr const char* kFileName = "settings.json";

    // $XDG_CONFIG_HOME/lumo/settings.json, or ~/.config/lumo/settings.json where
    // XDG_CONFIG_HOME is unset or not an absolute path; absent without either.
    static std::optional<std::filesystem::path> defaultFile();

    // `warn` gets each line meant for stderr (by default: stderr itself).
    explicit SettingsStore(std::filesystem::path file,
                           std::function<void(const std::string&)> warn = nullptr);

    // Reads the file; a missing one is a first start and says nothing.
    void load();
    const RememberedSettings& values() const { return values_; }
    const std::filesystem::path& file() const { return file_; }

    void setVolumePercent(int percent);
    void setChannelId(const std::string& channelId);
    void setRememberLogin(bool on);
    void setSongNotifications(bool on);
    void setLoudnessLevelling(bool on);
    // Kept to a tenth of a dB, so that a song at the gain of the one before writes nothing.
    void setLevellingGainDb(double gainDb);

    // What a levelling gain may be; one read back outside is not one.
    static constexpr double kLowestGainDb = -60.0;
    static constexpr double kHighestGainDb = 20.0;

  private:
    void write();
    void warnOnce(const std::string& line);

    std::filesystem::path file_;
    std::function<void(const std::string&)> warn_;
    RememberedSettings values_;
    bool writeFailureTold_ = false;  // one line per run for a folder that takes no file
};

}  // namespace lumo

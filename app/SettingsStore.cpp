/*
 * Keeps the remembered values in memory and mirrors them in a JSON file. load() replaces the
 * values with those the file holds, checking each by itself; a setter that changes something has
 * write() put the whole set on disk. load() therefore belongs before the first setter, which would
 * otherwise write defaults over what an earlier run stored. Trouble is reported as lines through
 * warn_, and the values in memory stay usable.
 */
#include "app/SettingsStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumo {

namespace {

// These keys are the file's format, shared by load() and write(). Renaming one makes load() pass
// over the value stored under the old name without a word.
constexpr const char* kVolumeKey = "volume";
constexpr const char* kChannelKey = "channel";
constexpr const char* kRememberLoginKey = "rememberLogin";
constexpr const char* kSongNotificationsKey = "songNotifications";
constexpr const char* kLoudnessLevellingKey = "loudnessLevelling";
constexpr const char* kLevellingGainKey = "levellingGainDb";
// A settings file is a few lines; anything far larger is not one.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

void toStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string ignoring(const std::filesystem::path& file, const std::string& why) {
    return "lumo: ignoring the settings file " + file.string() + ": " + why;
}

// The file's bytes, or the reason there are none to read. A missing file is no error.
std::optional<std::string> readAll(const std::filesystem::path& file, std::string& why) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    // Tested before the error, because status() can set one for a missing file too. Leaving why
    // empty is what keeps load() silent.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    if (error) {
        why = error.message();
        return std::nullopt;
    }
    // Refused before opening: reading a pipe, for one, could wait for a writer.
    if (status.type() != std::filesystem::file_type::regular) {
        why = "not a regular file";
        return std::nullopt;
    }
    // On failure file_size() returns the largest possible value, so a file whose size cannot be
    // told is refused here as well.
    if (std::filesystem::file_size(file, error) > kLargestFile) {
        why = "far too large for a settings file";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators stop alike at the end of the file and at a read error; the stream's bad state
    // tells the two apart.
    if (in.bad()) {
        why = "cannot be read";
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::filesystem::path> SettingsStore::defaultFile() {
    // Relative paths in XDG_CONFIG_HOME are to be ignored.
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config && std::filesystem::path(config).is_absolute()) {
        base = config;
    } else if (const char* home = std::getenv("HOME");
               home && std::filesystem::path(home).is_absolute()) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / kFolderName / kFileName;
}

SettingsStore::SettingsStore(std::filesystem::path file,
                             std::function<void(const std::string&)> warn)
    : file_(std::move(file)), warn_(warn ? std::move(warn) : toStderr) {}

void SettingsStore::load() {
    // Reset first, so that each early return below leaves the defaults of a first start.
    values_ = {};
    std::string why;
    const std::optional<std::string> text = readAll(file_, why);
    if (!text) {
        if (!why.empty())
            warn_(ignoring(file_, why));
        return;
    }
    // The last argument turns exceptions off: text that is no JSON gives a discarded value
    // instead.
    const nlohmann::json file = nlohmann::json::parse(*text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        warn_(ignoring(file_, "not a JSON object"));
        return;
    }
    // Each value of the wrong kind is left out; the one line names the first.
    std::string wrong;
    const auto note = [&wrong](const char* key) {
        if (wrong.empty())
            wrong = key;
    };
    RememberedSettings read;
    if (auto it = file.find(kVolumeKey); it != file.end()) {
        // The range is checked before the conversion to int, so a huge number is not cut down into
        // a valid one. 80 is taken; 101 and 80.0, which is no integer in JSON terms here, are left
        // out.
        if (it->is_number_integer() && *it >= 0 && *it <= 100)
            read.volumePercent = it->get<int>();
        else
            note(kVolumeKey);
    }
    if (auto it = file.find(kChannelKey); it != file.end()) {
        if (it->is_string() && !it->get<std::string>().empty())
            read.channelId = it->get<std::string>();
        else
            note(kChannelKey);
    }
    if (auto it = file.find(kLevellingGainKey); it != file.end()) {
        // Whole numbers count as well, so a -6 typed by hand is as good as -6.0.
        if (it->is_number() && *it >= kLowestGainDb && *it <= kHighestGainDb)
            read.levellingGainDb = it->get<double>();
        else
            note(kLevellingGainKey);
    }
    // Each pointer leads into read, so a missing or wrong entry leaves that switch at its default:
    // levelling on, the other two off.
    for (auto [key, flag] : {std::pair{kRememberLoginKey, &read.rememberLogin},
                             std::pair{kSongNotificationsKey, &read.songNotifications},
                             std::pair{kLoudnessLevellingKey, &read.loudnessLevelling}}) {
        if (auto it = file.find(key); it != file.end()) {
            if (it->is_boolean())
                *flag = it->get<bool>();
            else
                note(key);
        }
    }
    if (!wrong.empty())
        warn_("lumo: the settings file " + file_.string() + " has a bad \"" + wrong +
              "\"; it is left out");
    // The good values are kept even beside a bad one. The file itself stays as it is until the
    // next change, when write() builds it anew without the bad or unknown entries.
    values_ = std::move(read);
}

void SettingsStore::setVolumePercent(int percent) {
    // An absent value equals no number, so the first volume set is written whatever it is.
    if (values_.volumePercent == percent)
        return;
    values_.volumePercent = percent;
    write();
}

void SettingsStore::setChannelId(const std::string& channelId) {
    // An empty id is refused here because load() would reject it.
    if (channelId.empty() || values_.channelId == channelId)
        return;
    values_.channelId = channelId;
    write();
}

void SettingsStore::setRememberLogin(bool on) {
    if (values_.rememberLogin == on)
        return;
    values_.rememberLogin = on;
    write();
}

void SettingsStore::setSongNotifications(bool on) {
    if (values_.songNotifications == on)
        return;
    values_.songNotifications = on;
    write();
}

void SettingsStore::setLoudnessLevelling(bool on) {
    if (values_.loudnessLevelling == on)
        return;
    values_.loudnessLevelling = on;
    write();
}

void SettingsStore::setLevellingGainDb(double gainDb) {
    // Clamping does not catch NaN, and JSON has no way to write it as a number.
    if (!std::isfinite(gainDb))
        return;
    // Rounds, then limits: -3.14 becomes -3.1, and 25 becomes 20. Comparing exactly is enough
    // below, since -31 / 10 and a -3.1 read from the file give the same double.
    gainDb = std::clamp(std::round(gainDb * 10) / 10, kLowestGainDb, kHighestGainDb);
    if (values_.levellingGainDb == gainDb)
        return;
    values_.levellingGainDb = gainDb;
    write();
}

// A new file beside the old one takes its place in one step: a run that ends midway leaves
// the old file or the new one, never half of either.
void SettingsStore::write() {
    nlohmann::json file = nlohmann::json::object();
    // Absent values get no key, so load() finds them absent again rather than wrong.
    if (values_.volumePercent)
        file[kVolumeKey] = *values_.volumePercent;
    if (values_.channelId)
        file[kChannelKey] = *values_.channelId;
    file[kRememberLoginKey] = values_.rememberLogin;
    file[kSongNotificationsKey] = values_.songNotifications;
    file[kLoudnessLevellingKey] = values_.loudnessLevelling;
    if (values_.levellingGainDb)
        file[kLevellingGainKey] = *values_.levellingGainDb;
    const std::string text = file.dump(2) + "\n";

    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // The temporary file sits in the same folder because rename() cannot cross file systems.
    // mkstemp() overwrites the six X in place, hence the writable string, and opens the file for
    // its owner alone.
    std::string temporary = file_.string() + ".XXXXXX";
    const int fd = error ? -1 : ::mkstemp(temporary.data());
    if (fd < 0) {
        warnOnce("lumo: cannot write the settings file " + file_.string() + ": " +
                 (error ? error.message() : std::strerror(errno)));
        return;
    }
    bool written = true;
    // One call may take part of the text: with 100 of 150 bytes taken, the next starts at offset
    // 100 and asks for 50. An interrupted call is repeated; a result of zero counts as failure.
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // Saved before close(), which may set errno itself.
    const int savedErrno = errno;
    // close() stands first in the condition so that the descriptor is released even after a failed
    // write.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), file_.c_str()) != 0) {
        // Taken before unlink(), which could replace errno.
        const int why = written ? errno : savedErrno;
        ::unlink(temporary.c_str());
        warnOnce("lumo: cannot write the settings file " + file_.string() + ": " +
                 std::strerror(why));
    }
}

// Only the message is held back: each later change still tries to write, with all the values held
// in memory.
void SettingsStore::warnOnce(const std::string& line) {
    if (writeFailureTold_)
        return;
    writeFailureTold_ = true;
    warn_(line);
}

}  // namespace lumo

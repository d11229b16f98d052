// Any settings file: reading it never fails hard and gives only values in their ranges, and
// what a store writes is read back as it was.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/SettingsStore.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// A folder of the run's own, removed as the run ends.
struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumo-fuzz-XXXXXX");
        check(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& folder() {
    static const Folder made;
    return made.path;
}

bool same(const lumo::RememberedSettings& a, const lumo::RememberedSettings& b) {
    return a.volumePercent == b.volumePercent && a.channelId == b.channelId &&
           a.rememberLogin == b.rememberLogin && a.songNotifications == b.songNotifications;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::filesystem::path file = folder() / "settings.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    lumo::SettingsStore store(file, [](const std::string&) {});
    store.load();
    const lumo::RememberedSettings read = store.values();
    check(!read.volumePercent || (*read.volumePercent >= 0 && *read.volumePercent <= 100));
    check(!read.channelId || !read.channelId->empty());

    // A change writes the file anew, whatever it held, and the next start reads it back.
    store.setSongNotifications(!read.songNotifications);
    lumo::SettingsStore next(file, [](const std::string&) {});
    next.load();
    check(same(next.values(), store.values()));
    return 0;
}

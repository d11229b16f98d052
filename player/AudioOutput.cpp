/*
 * Turns an automatic output description into a GStreamer sink by trying candidates in a fixed
 * order and stopping at the first that responds. Both server probes work out a socket path and
 * hand it to one shared connect helper, where an empty path counts as no answer. Nothing is
 * remembered between calls, so each automatic choice probes afresh and can block for one time
 * limit per server.
 */
#include "player/AudioOutput.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/Timings.hpp"

namespace lumo {

namespace {

// A variable set to nothing counts as unset, so callers get null or at least one character.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Whether something accepts a connection on the unix socket at `path` within `limit`.
bool answers(const std::string& path, std::chrono::milliseconds limit) {
    sockaddr_un address{};
    // The path must fit with its terminating zero: where sun_path holds 108 bytes, 107 characters
    // is the longest accepted.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!accepted && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // Becoming writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
        // A time-out makes poll return 0, which is no answer.
        accepted = ::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return accepted;
}

bool hasSoundDevices() {
    std::error_code ignored;
    if (std::filesystem::exists("/etc/asound.conf", ignored))
        return true;
    if (const char* home = environment("HOME");
        home && std::filesystem::exists(std::string(home) + "/.asoundrc", ignored))
        return true;
    // With the error code passed, a missing folder gives an empty loop rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored)) {
        const std::string name = entry.path().filename().string();
        // A playback device: pcmC<card>D<device>p.
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p')
            return true;
    }
    return false;
}

}  // namespace

std::string AudioOutput::soundServerSocket() {
    if (const char* server = environment("PULSE_SERVER")) {
        const std::string text = server;
        // Only a local server is asked; "unix:" names its socket.
        if (text.rfind("unix:", 0) == 0)
            return text.substr(5);
        if (text.front() == '/')
            return text;
        // Any other server, such as "tcp:host", ends the search here: the runtime folders below
        // are not tried.
        return {};
    }
    if (const char* runtime = environment("PULSE_RUNTIME_PATH"))
        return std::string(runtime) + "/native";
    if (const char* runtime = environment("XDG_RUNTIME_DIR"))
        return std::string(runtime) + "/pulse/native";
    return {};
}

bool AudioOutput::soundServerAnswers(std::chrono::milliseconds limit) {
    return answers(soundServerSocket(), limit);
}

bool AudioOutput::jackServerAnswers(std::chrono::milliseconds limit) {
    // JACK 2's server socket, for the default server of this user.
    const char* dir = environment("JACK_SERVER_DIR");
    // For user 1000 with no folder set this gives "/dev/shm/jack_default_1000_0".
    const std::string path =
        std::string(dir ? dir : "/dev/shm") + "/jack_default_" + std::to_string(::getuid()) + "_0";
    return answers(path, limit);
}

std::string AudioOutput::choose(const std::string& description) {
    if (!isAutomatic(description))
        return description;
    if (soundServerAnswers(timing::kOutputProbe))
        return "pulsesink";
    if (jackServerAnswers(timing::kOutputProbe))
        return "jackaudiosink";
    if (hasSoundDevices())
        return "alsasink device=default";
    // Without sync=true the sink would swallow songs as fast as they decode.
    return "fakesink sync=true";
}

}  // namespace lumo

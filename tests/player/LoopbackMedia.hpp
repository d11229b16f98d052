/*
 * Makes short MP3 files and serves them over loopback HTTP, so playback can be exercised without
 * an outside network. A caller writes files with makeMp3 into a server's dir, which is created on
 * construction, and calls start, which sets the port that url builds on. Requests are answered on
 * a separate thread until stop or destruction, and destruction also deletes the folder.
 * refusedPort supplies the opposite case, an address where connecting fails.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/gst.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace lumo::test {

// Encodes a constant-bitrate MP3 of a sine tone, `tenths` tenths of a second long.
inline bool makeMp3(const std::filesystem::path& path, int tenths) {
    gst_init(nullptr, nullptr);
    // Each buffer holds 4410 samples, a tenth of a second at 44100 Hz, so the buffer count equals
    // `tenths`: 20 gives 2.0 seconds.
    const std::string description =
        "audiotestsrc num-buffers=" + std::to_string(tenths) +
        " samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
        "lamemp3enc target=bitrate bitrate=128 cbr=true ! filesink location=\"" +
        path.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // GStreamer can set an error and still return a pipeline, so the error is freed on its own and
    // only a null pipeline counts as failure.
    if (error)
        g_error_free(error);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks until the whole file is written, an element fails or 30 seconds pass; a timeout
    // yields a null message and so false.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// A private folder of files served under "/media" from 127.0.0.1 at a free port, with HTTP
// Range support, from its own thread for the lifetime of the object.
class MediaServer {
  public:
    MediaServer() {
        char pattern[] = "/tmp/lumo-media-XXXXXX";
        if (::mkdtemp(pattern))
            dir = pattern;
    }
    ~MediaServer() {
        // The listening thread must have ended before the folder it serves from is removed.
        stop();
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }

    bool start() {
        server_.set_tcp_nodelay(true);
        if (dir.empty() || !server_.set_mount_point("/media", dir.string()))
            return false;
        port = server_.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Listening begins on the other thread, so start waits up to ten seconds for it before
        // reporting success.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return server_.is_running();
    }

    void stop() {
        // Makes a second stop, or one without a start, do nothing.
        if (!thread_.joinable())
            return;
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/media/" + name;
    }

    std::filesystem::path dir;
    int port = 0;

  private:
    httplib::Server server_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on.
inline int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // The zero port in `addr` lets the kernel pick a free one, which getsockname reads back. The
    // socket never listens; 0 is returned if a step fails.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

}  // namespace lumo::test

#pragma once

#include <gst/gst.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/demo-service/GaplessInfo.hpp"

namespace lumo::test {

// How a song was encoded: its rate, its channels, and a constant bit rate in kbit/s or, for
// 0, a variable one.
struct Mp3Format {
    int rate = 44100;
    int channels = 2;
    int kbps = 128;
};

inline bool encode(const std::filesystem::path& path, const std::string& source,
                   Mp3Format format = {}) {
    gst_init(nullptr, nullptr);
    const std::string encoder =
        format.kbps > 0
            ? "lamemp3enc target=bitrate bitrate=" + std::to_string(format.kbps) + " cbr=true"
            : std::string("lamemp3enc target=quality quality=4");
    const std::string description = source + " ! audio/x-raw,rate=" + std::to_string(format.rate) +
                                    ",channels=" + std::to_string(format.channels) +
                                    " ! audioconvert ! " + encoder + " ! filesink location=\"" +
                                    path.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error)
        g_error_free(error);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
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

// Encodes a constant-bitrate MP3 of a sine tone, `tenths` tenths of a second long.
inline bool makeMp3(const std::filesystem::path& path, int tenths) {
    return encode(path,
                  "audiotestsrc num-buffers=" + std::to_string(tenths) + " samplesperbuffer=4410");
}

// A steady tone of `hz` at `level` (full scale 1), exactly `samples` long, whose tag tells the
// decoder what the encoder added, so that it plays back to the sample.
inline bool makeGaplessTone(const std::filesystem::path& path, int samples, double hz,
                            Mp3Format format = {}, double level = 0.5) {
    if (!encode(path,
                "audiotestsrc num-buffers=1 samplesperbuffer=" + std::to_string(samples) +
                    " freq=" + std::to_string(hz) + " volume=" + std::to_string(level),
                format))
        return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string tagged = demo::withGaplessInfo(bytes, samples);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << tagged;
    return tagged.size() > bytes.size();
}

}  // namespace lumo::test
